// Reads arbitrary bytes as one reply header line and takes the cookies it sets. Every cookie has
// a name, and name and value come from the line without a ";" or a control character in them.
#include "net/Request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, value] : KorvelSoft::Net::CookiesOfHeader(line)) {
        if (name.empty() || name.find(';') != std::string::npos ||
            value.find(';') != std::string::npos || line.find(name) == std::string_view::npos ||
            line.find(value) == std::string_view::npos) {
            std::abort();
        }
        for (const unsigned char c : name + value) {
            if (c < 0x20 || c == 0x7F) {
                std::abort();
            }
        }
    }
    return 0;
}

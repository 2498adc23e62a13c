// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a started program: writes its argument vector, each argument followed by a NUL,
// to "argv.out" in its current folder (whole, through a renamed temporary file) and ends.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    std::FILE* out = std::fopen("argv.out.part", "wb");
    if (out == nullptr) {
        return 1;
    }
    for (int i = 0; i < argc; ++i) {
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    }
    if (std::fclose(out) != 0) {
        return 1;
    }
    return std::rename("argv.out.part", "argv.out") == 0 ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily's work against a server given on the command line, for the benchmark's memory
// figures: the benchmark starts it as a process of its own and reads its peak memory when it
// ends. Not installed; the program itself takes its addresses from the build only.
//   daily_bench_runner http://127.0.0.1:PORT [korvel-daily options...]
#include "daily/Program.h"

#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: daily_bench_runner SERVER [korvel-daily options...]\n";
        return 2;
    }
    const std::string server = argv[1];
    const KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild().AtServer(server);
    std::ostringstream out;
    KorvelSoft::Daily::Console console{out, std::cerr, -1};
    return KorvelSoft::Daily::Main(std::vector<std::string>(argv + 2, argv + argc), settings,
                                   console);
}

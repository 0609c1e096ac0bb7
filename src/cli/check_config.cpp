/*
 * Prints the result of a configuration check and turns it into the exit status.
 */
#include <cstdio>

#include "cli/commands.hpp"
#include "conf/conf.hpp"

namespace pellix::cli {

int RunCheckConfig(const Options& options) {
    const conf::ConfigReport report = conf::CheckConf(options.configFile);
    if (!conf::ConfigPath.empty()) std::printf("config file: %s\n", conf::ConfigPath.c_str());
    for (const std::string& p : report.problems) std::printf("problem: %s\n", p.c_str());
    for (const std::string& n : report.notes) std::printf("note: %s\n", n.c_str());
    // Problems alone decide the status; notes are printed but still let the run end with 0.
    if (report.problems.empty()) {
        std::printf("the configuration is usable\n");
        return 0;
    }
    // One entry prints "1 problem found", two print "2 problems found".
    std::printf("%zu problem%s found\n", report.problems.size(), report.problems.size() == 1 ? "" : "s");
    return 1;
}

}  // namespace pellix::cli

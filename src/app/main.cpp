#include <cstring>
#include <iostream>
#include <string>

namespace {

void usage(std::ostream& out) {
    out << "usage: vantuo [--version] [--help]\n";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--version" || arg == "version") {
            std::cout << "vantuo " << VANTUO_VERSION << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h" || arg == "help") {
            usage(std::cout);
            return 0;
        }
        std::cerr << "vantuo: unknown argument '" << arg << "'\n";
        usage(std::cerr);
        return 2;
    }
    std::cout << "vantuo " << VANTUO_VERSION << "\n";
    usage(std::cout);
    return 0;
}

// qp-corpus <command> [options] PATH...
#include "corpus/CorpusCommand.hpp"

#include <iostream>

int main(int argc, char** argv) {
    auto& commands = qp::corpus::commands();
    // A missing or unknown command prints the registered names, sorted because the registry is a
    // std::map, and exits with 2.
    if (argc < 2 || commands.find(argv[1]) == commands.end()) {
        std::cerr << "usage: qp-corpus <command> [options] PATH...\ncommands:";
        for (const auto& [name, command] : commands) {
            std::cerr << ' ' << name;
        }
        std::cerr << '\n';
        return 2;
    }
    // The command receives only the arguments after its name.
    const std::vector<std::string> args(argv + 2, argv + argc);
    return commands.at(argv[1])(args);
}

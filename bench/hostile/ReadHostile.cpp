// Reads one input of bench/make-hostile-inputs.py the way the application
// does, for timing under /usr/bin/time:
//
//   qp-read-hostile vcard FILE          the address book's vCard reader
//   qp-read-hostile mailbox-name FILE   a folder's display path: the first
//                                       line is the delimiter, the rest the name
//
// Prints what was read (cards, or the path's length) so the work is not lost.
#include "app/compose/VCardReader.hpp"
#include "imapprovider/IMAPProvider.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qp-read-hostile vcard|mailbox-name FILE\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }
    const std::string command = argv[1];
    if (command == "vcard") {
        const auto contacts = qp::readVCards(bytes);
        std::size_t emails = 0;
        for (const auto& contact : contacts) {
            emails += static_cast<std::size_t>(contact.emails.size());
        }
        std::cout << contacts.size() << " cards, " << emails << " addresses\n";
        return 0;
    }
    if (command == "mailbox-name") {
        const auto newline = bytes.find('\n');
        const std::string delimiter = bytes.substr(0, newline);
        const std::string name = newline == std::string::npos ? "" : bytes.substr(newline + 1);
        std::cout << qp::IMAPProvider::displayPath(name, delimiter).size() << " bytes of path\n";
        return 0;
    }
    std::cerr << "unknown input kind: " << command << "\n";
    return 2;
}

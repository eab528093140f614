// Writes the account list of N accounts (the first a Google account, the
// others IMAP accounts with suggested servers) into the settings file at PATH,
// as the application stores it. Usage: qp-bench-seed-accounts PATH N
#include "app/model/Preferences.hpp"
#include "model/AccountStore.hpp"

#include <QCoreApplication>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH N\n", argv[0]);
        return 2;
    }
    const int count = std::stoi(argv[2]);
    std::vector<qp::Account> accounts;
    for (int i = 0; i < count; ++i) {
        const std::string email = "bench" + std::to_string(i) + "@example.invalid";
        const bool google = i == 0;
        accounts.emplace_back(
            qp::UUID::random(), google ? qp::ProviderKind::google : qp::ProviderKind::imap, email,
            std::nullopt,
            google ? std::nullopt
                   : std::optional<qp::ServerSettings>(qp::ServerSettings::suggested(email)));
    }
    qp::Preferences preferences(QString::fromLocal8Bit(argv[1]));
    preferences.setAccountsData(QByteArray::fromStdString(qp::AccountStore::encode(accounts)));
    return 0;
}

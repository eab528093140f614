#pragma once

// The services of the application as the account setup leaves them, for the
// window tests against a real Dovecot.

#include "app/model/AppModel.hpp"
#include "app/model/BuildSettings.hpp"
#include "app/model/Preferences.hpp"
#include "model/AccountStore.hpp"
#include "storage/KeychainStore.hpp"
#include "support/DovecotProviderFactory.hpp"
#include "support/DovecotServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

namespace qp::test {

// The services of an application with one IMAP account on `server`, its
// password in the real keyring, as the account setup leaves them.
inline AppModel::Services servicesFor(const DovecotServer& server,
                                      const TestCertificates& certificates, const TempDir& folder) {
    const BuildSettings build{"org.quillpost.WindowTest", "", "", ""};
    ServerSettings settings;
    settings.username = server.user();
    settings.imapHost = "127.0.0.1";
    settings.imapPort = server.tlsPort();
    settings.imapSecurity = ConnectionSecurity::tls;
    settings.smtpHost = "127.0.0.1";
    settings.smtpPort = 1;
    settings.smtpSecurity = ConnectionSecurity::tls;
    const Account account(UUID::random(), ProviderKind::imap, server.user(), std::nullopt,
                          settings);

    auto secrets = std::make_shared<KeychainStore>(KeychainStore::credentialsService(build.appID));
    secrets->write(Credential::password(server.password()), account.id);

    AppModel::Services services;
    services.preferences = std::make_shared<Preferences>(
        QString::fromStdString((folder.path() / "settings.ini").string()));
    services.preferences->setAccountsData(
        QByteArray::fromStdString(AccountStore::encode({account})));
    services.build = build;
    services.secrets = secrets;
    services.providers =
        std::make_shared<DovecotProviderFactory>(certificates.caCertificate().string());
    services.cacheRoot = folder.path() / "cache";
    return services;
}

} // namespace qp::test

/*
 * Shared fixture for the settings window tests, built on the widget fixture. start() must run
 * before any view under test is made, because it fills each settings command with a lambda over
 * the fixture's model and its recording fields. The gate links the test to the add-IMAP coroutine:
 * the coroutine records its call, marks the model as signing in and suspends in the gate. The
 * test's finish() then resumes it on the test's own stack, so the rest of the sign-in body runs
 * inside finish(). TearDown cancels a sign-in that is still suspended before the widget fixture
 * tears down.
 */
#pragma once

// The settings window's tests: the widget fixture's real model, with the
// account operations done in memory on the model's list (the way the model
// does them: trimmed nicknames, moves by position) and an account sign-in
// that waits at a gate until the test lets it end.

#include "app/settings/SettingsCommands.hpp"
#include "support/WidgetFixture.hpp"
#include "util/UnicodeText.hpp"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <coroutine>
#include <set>

namespace qp::test {

// A sign-in that waits until the test ends it with success or an error.
struct SignInGate {
    // Set when the sign-in reaches the gate. Nothing here resets it, so it only reports the first
    // arrival.
    bool reached = false;
    // Once true, await_ready reports ready, and any later wait passes straight through without
    // suspending.
    bool ended = false;
    std::exception_ptr error;
    // The suspended coroutine, if any. It is empty when nothing is waiting.
    std::coroutine_handle<> waiting;

    // exchange empties `waiting` before resuming, so a second finish() or TearDown cannot resume
    // the same handle twice. A finish() before any wait only records the outcome.
    void finish(std::exception_ptr failure = nullptr) {
        ended = true;
        error = failure;
        if (auto handle = std::exchange(waiting, {})) {
            handle.resume();
        }
    }
    auto wait() {
        struct Awaiter {
            SignInGate* gate;
            bool await_ready() const noexcept { return gate->ended; }
            void await_suspend(std::coroutine_handle<> handle) { gate->waiting = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
};

struct SignInCall {
    std::string email;
    std::string name;
    ServerSettings settings;
    std::string password;
};

class SettingsFixture : public WidgetFixture {
public:
    void TearDown() override {
        // A sign-in still waiting ends, so its coroutine is not left behind.
        if (gate.waiting) {
            // The cancellation is rethrown inside the coroutine by its error check.
            gate.finish(std::make_exception_ptr(MailError::cancelled()));
        }
        WidgetFixture::TearDown();
    }

    void start() {
        WidgetFixture::start();
        // An unknown id leaves the list as it was but still sets it and counts the call. A
        // nickname that is blank after trimming becomes nullopt.
        settingsCommands.setNickname = [this](const std::string& nickname, const UUID& id) {
            auto list = model->accounts();
            for (Account& account : list) {
                if (account.id == id) {
                    const std::string trimmed = text::trimWhitespaceAndNewlines(nickname);
                    account.nickname =
                        trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
                }
            }
            model->setAccounts(list);
            ++nicknameCalls;
        };
        // `to` is a position in the list before the move. Example: for [A,B,C,D], from {0} and to
        // 3, moved is [A], kept is [B,C,D], and insertAt counts the kept items at indices 1 and 2,
        // giving 2. The result is [B,C,A,D].
        settingsCommands.moveAccounts = [this](const std::set<std::size_t>& from, std::size_t to) {
            moves.emplace_back(from, to);
            const auto list = model->accounts();
            std::vector<Account> moved;
            std::vector<Account> kept;
            std::size_t insertAt = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (from.contains(i)) {
                    moved.push_back(list[i]);
                } else {
                    if (i < to) {
                        ++insertAt;
                    }
                    kept.push_back(list[i]);
                }
            }
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(),
                        moved.end());
            model->setAccounts(kept);
        };
        settingsCommands.removeAccount = [this](const Account& account) {
            auto list = model->accounts();
            std::erase_if(list, [&](const Account& a) { return a.id == account.id; });
            model->setAccounts(list);
        };
        // Only records the id; no window opens.
        settingsCommands.signInAgain = [this](const Account& account) {
            renewed.push_back(account.id);
        };
        settingsCommands.relaunch = [this] {
            ++relaunches;
        };
        // The arguments are taken by value and recorded before the suspension, so edits made in
        // the form during the wait cannot reach them.
        settingsCommands.addIMAPAccount = [this](std::string email, std::string name,
                                                 ServerSettings settings,
                                                 std::string password) -> QCoro::Task<> {
            signIns.push_back({email, name, settings, password});
            model->setSigningIn(true);
            gate.reached = true;
            co_await gate.wait();
            model->setSigningIn(false);
            // The signing-in flag is cleared before a rethrow, so a failed sign-in leaves the
            // model idle and adds no account.
            if (gate.error) {
                std::rethrow_exception(gate.error);
            }
            // An empty name is stored as no display name.
            Account account(UUID::random(), ProviderKind::imap, email,
                            name.empty() ? std::nullopt : std::optional<std::string>(name),
                            settings);
            auto list = model->accounts();
            list.push_back(account);
            model->setAccounts(list);
        };
    }

    // A plain window standing in for the main window.
    void registerMainStandIn() {
        // The scene makes a bare QWidget for the main window's id.
        WindowManager::Scene scene;
        scene.make = [] {
            return new QWidget;
        };
        windows->registerScene(WindowManager::mainID, std::move(scene));
    }

    SettingsCommands settingsCommands;
    SignInGate gate;
    std::vector<SignInCall> signIns;
    // Each moveAccounts call as (source indices, target position), in call order.
    std::vector<std::pair<std::set<std::size_t>, std::size_t>> moves;
    std::vector<UUID> renewed;
    int nicknameCalls = 0;
    int relaunches = 0;
};

// The visible message boxes, newest last.
inline QMessageBox* waitForMessageBox(const QString& title) {
    // Matches by exact window title. If waitForDialog yields no dialog, qobject_cast gives
    // nullptr, which callers check.
    return qobject_cast<QMessageBox*>(waitForDialog([&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        return box && box->windowTitle() == title;
    }));
}

} // namespace qp::test

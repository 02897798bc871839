#include "platform/SystemSound.h"

#include <gtest/gtest.h>

using tmk::SystemSound;

namespace {

TEST(SystemSound, NamesMapToTheSoundTheme)
{
    const std::vector<std::pair<QString, QString>> rows{
        {"Glass", "message-new-instant"}, {"Ping", "bell"},     {"Pop", "message"},
        {"Purr", "complete"},             {"Submarine", "phone-incoming-call"},
        {"Tink", "dialog-information"},   {"Hero", "service-login"},
        {"Funk", "dialog-warning"},       {"Sosumi", "window-attention"},
        {"None", ""},                     {"Nope", ""},     {"glass", ""},
    };
    for (const auto& [name, id] : rows)
        EXPECT_EQ(SystemSound::eventId(name), id) << name.toStdString();
    EXPECT_EQ(SystemSound::names().size(), 9);
    for (const QString& name : SystemSound::names())
        EXPECT_FALSE(SystemSound::eventId(name).isEmpty()) << name.toStdString();
}

// Through the real backend, with no sound server on this machine: it returns and nothing breaks,
// also for names that play nothing.
TEST(SystemSound, PlaysWithoutASoundServer)
{
    SystemSound::play(QStringLiteral("Glass"));
    SystemSound::play(QStringLiteral("None"));
    SystemSound::play(QStringLiteral("Nope"));
    SystemSound::play(QStringLiteral("Tink"));
    SUCCEED();
}

} // namespace

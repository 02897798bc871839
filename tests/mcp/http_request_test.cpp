#include "mcp/HttpRequest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Row {
    const char* value;
    bool allowed;
};

TEST(HttpRequest, AdmitsOnlyOriginsOfThisComputer)
{
    const std::vector<Row> rows{
        {"http://localhost", true},
        {"http://localhost:1234", true},
        {"https://LOCALHOST:8080", true},
        {"http://127.0.0.1:7820", true},
        {"https://[::1]:8080", true},
        // Names that only start or end like a local one.
        {"http://localhost.evil.example.com", false},
        {"http://evillocalhost", false},
        {"http://127.0.0.1.evil.example.com", false},
        {"http://[::1].evil.example", false},
        {"http://localhost@evil.example.com", false},
        {"http://127.0.0.2", false},
        {"http://0.0.0.0", false},
        // Anything but http and https, as written.
        {"HTTP://localhost", false},
        {"file://localhost", false},
        {"ws://localhost", false},
        {"null", false},
        {"", false},
    };
    for (const Row& row : rows) {
        // Adds the row's text to a failure message; the line number alone would not tell which row
        // failed.
        SCOPED_TRACE(row.value);
        EXPECT_EQ(tmk::HttpRequest::isAllowedOrigin(QString::fromUtf8(row.value)), row.allowed);
    }
}

TEST(HttpRequest, AdmitsOnlyHostsOfThisComputer)
{
    // The port must be digits to the end, so "localhost:80x" and "localhost:80:81" are refused. An
    // IPv6 address needs both brackets: "[::1]:7820" passes, "::1" does not.
    const std::vector<Row> rows{
        {"localhost", true},
        {"LocalHost:7820", true},
        {"127.0.0.1", true},
        {"127.0.0.1:1", true},
        {"[::1]", true},
        {"[::1]:7820", true},
        {"localhost.evil.example.com", false},
        {"evillocalhost", false},
        {"127.0.0.1.evil.example.com", false},
        {"[::1].evil.example", false},
        {"localhost:80x", false},
        {"localhost:80:81", false},
        {"localhost@evil.example.com", false},
        {"::1", false},
        {"[::1", false},
        {"127.0.0.2", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(tmk::HttpRequest::isAllowedHost(QString::fromUtf8(row.value)), row.allowed);
    }
}

} // namespace

// Checks the password on standard input with PAM for the user running it, as the owner check
// does, and prints "confirmed", "rejected" or "unavailable". Used by the PAM test, which runs it
// as a throwaway user.
#include "platform/SystemPamCheck.h"
#include "platform/TypedPassword.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main()
{
    std::string line;
    std::getline(std::cin, line);
    tmk::TypedPassword password(QByteArray::fromStdString(line));
    OPENSSL_cleanse(line.data(), line.size());
    tmk::SystemPamCheck check;
    switch (check.check(password.bytes())) {
    case tmk::PamCheck::Outcome::Accepted:
        std::puts("confirmed");
        return 0;
    case tmk::PamCheck::Outcome::Rejected:
        std::puts("rejected");
        return 1;
    case tmk::PamCheck::Outcome::Unavailable:
        std::puts("unavailable");
        return 2;
    }
    return 3;
}

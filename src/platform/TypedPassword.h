#pragma once

#include <QByteArray>

#include <openssl/crypto.h>

namespace tmk {

// A password as the user typed it, wiped in place once it has been checked and again when it
// goes. Held by a shared pointer so the one buffer is never copied.
class TypedPassword {
public:
    explicit TypedPassword(QByteArray bytes) : m_bytes(std::move(bytes)) { m_bytes.detach(); }
    ~TypedPassword() { wipe(); }
    TypedPassword(const TypedPassword&) = delete;
    TypedPassword& operator=(const TypedPassword&) = delete;

    const QByteArray& bytes() const { return m_bytes; }
    void wipe()
    {
        if (!m_bytes.isEmpty())
            OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size()));
    }
    // True when every byte is zero (after a wipe), for tests.
    bool isWiped() const
    {
        for (char c : m_bytes)
            if (c != 0)
                return false;
        return true;
    }

private:
    QByteArray m_bytes;
};

} // namespace tmk

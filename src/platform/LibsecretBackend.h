#pragma once

#include "platform/SecretBackend.h"

namespace tmk {

// Secret Service through libsecret's synchronous calls, under the schema
// "com.bluefinch.tandemark" with the attributes `account` and `synchronizable` (recorded; nothing
// travels). Every call may block while the service prompts: never call it on the main thread.
class LibsecretBackend : public SecretBackend {
public:
    static constexpr const char* schemaName = "com.bluefinch.tandemark";

    SecretLookup lookup(const QString& account) override;
    Result<void> store(const QString& account, const QByteArray& data, bool synchronizable) override;
    Result<void> remove(const QString& account) override;
};

} // namespace tmk

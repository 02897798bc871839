/*
 * Checks a password for the current user by running a PAM transaction. check starts it with
 * converse as the callback and the password as its context; PAM calls converse back during
 * authentication to get the replies. The final status is then sorted by outcomeOf into accepted,
 * rejected or unavailable, so that a broken setup is not reported as a wrong password.
 */
#include "platform/SystemPamCheck.h"

#include <QLoggingCategory>

#include <openssl/crypto.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcOwner, "tmk.owner")

// Answers every password prompt with the typed password. PAM takes the replies and frees them;
// the ones we drop on an error are wiped here.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* context)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    const auto* password = static_cast<const QByteArray*>(context);
    // Zeroed memory matters: messages that need no answer keep a null resp, and the cleanup loops
    // below rely on that to tell which replies hold a copy.
    auto* replies = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF: {
            char* copy = static_cast<char*>(std::malloc(size_t(password->size()) + 1));
            if (!copy) {
                // Replies before i may already hold copies of the password; PAM does not get the
                // array on an error, so they are wiped and freed here.
                for (int j = 0; j < i; ++j) {
                    if (replies[j].resp) {
                        OPENSSL_cleanse(replies[j].resp, std::strlen(replies[j].resp));
                        std::free(replies[j].resp);
                    }
                }
                std::free(replies);
                return PAM_BUF_ERR;
            }
            std::memcpy(copy, password->constData(), size_t(password->size()));
            copy[password->size()] = '\0';
            replies[i].resp = copy;
            break;
        }
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default: // PAM_PROMPT_ECHO_ON: nothing else to answer with
            for (int j = 0; j < i; ++j) {
                if (replies[j].resp) {
                    OPENSSL_cleanse(replies[j].resp, std::strlen(replies[j].resp));
                    std::free(replies[j].resp);
                }
            }
            std::free(replies);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// Statuses that say the check itself could not be made, an unknown user among them, become
// Unavailable. Whatever is not listed, such as PAM_AUTH_ERR or an expired account, counts as
// Rejected.
PamCheck::Outcome outcomeOf(int status)
{
    switch (status) {
    case PAM_SUCCESS:
        return PamCheck::Outcome::Accepted;
    case PAM_AUTHINFO_UNAVAIL:
    case PAM_SYSTEM_ERR:
    case PAM_ABORT:
    case PAM_USER_UNKNOWN:
    case PAM_BUF_ERR:
    case PAM_CONV_ERR:
        return PamCheck::Outcome::Unavailable;
    default:
        return PamCheck::Outcome::Rejected;
    }
}

} // namespace

QString SystemPamCheck::currentUser()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings point into buffer, so the name is copied out before buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

PamCheck::Outcome SystemPamCheck::check(const QByteArray& password)
{
    const QByteArray user = currentUser().toLocal8Bit();
    if (user.isEmpty())
        return Outcome::Unavailable;
    // The conversation hands PAM a NUL-terminated copy; a password with a NUL cannot be typed.
    if (password.contains('\0'))
        return Outcome::Rejected;
    // The context pointer is not const in PAM's interface; converse only reads through it. The
    // password must stay alive until pam_end.
    const pam_conv conversation{converse, const_cast<QByteArray*>(&password)};
    pam_handle_t* handle = nullptr;
    int status = pam_start("tandemark", user.constData(), &conversation, &handle);
    if (status != PAM_SUCCESS || !handle) {
        qCWarning(lcOwner) << "PAM could not start:" << status;
        return Outcome::Unavailable;
    }
    status = pam_authenticate(handle, PAM_SILENT);
    // A right password is not enough: the account must also be allowed to log in, for example not
    // expired.
    if (status == PAM_SUCCESS)
        status = pam_acct_mgmt(handle, PAM_SILENT);
    const Outcome outcome = outcomeOf(status);
    if (outcome == Outcome::Unavailable)
        qCWarning(lcOwner).noquote() << "PAM cannot check the password:" << pam_strerror(handle, status);
    // Comes last, because pam_strerror above still needs the handle.
    pam_end(handle, status);
    return outcome;
}

} // namespace tmk

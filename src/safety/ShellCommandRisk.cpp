/*
 * Judges a shell line from its text alone and returns a risk with a short reason. classifyLine
 * lexes the line and hands each command to classifyWords, which strips assignments and prefixes
 * such as env, then tries the command's name against word sets and per-tool argument rules; the
 * strongest verdict wins. Command text found inside arguments goes back into these two functions
 * one level deeper, up to ShellLexer::maxDepth. A name that no table or rule knows is a write, so
 * a read verdict has to be earned. The functions share no changing state.
 */
#include "safety/ShellCommandRisk.h"

#include "safety/RedisCommandRisk.h"
#include "safety/SQLInspector.h"
#include "safety/ShellLexer.h"

#include <QSet>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace tmk {

namespace {

using Words = std::span<const QString>;
using WordSet = QSet<QString>;

// Word sets are built once, on first use (thread-safe statics), and never change.
#define TMK_WORDS(fn, ...)                                                                                             \
    const WordSet& fn()                                                                                                \
    {                                                                                                                  \
        static const WordSet words = [] {                                                                              \
            WordSet s;                                                                                                 \
            for (const char* w : {__VA_ARGS__})                                                                        \
                s.insert(QString::fromUtf8(w));                                                                        \
            return s;                                                                                                  \
        }();                                                                                                           \
        return words;                                                                                                  \
    }

// classifyWords strips these before it looks up the real command. They are compared with the last
// path component, so /usr/bin/env counts as env. A prefix whose options can take a separate value
// also needs a set of those options below, or the value would be taken for the command.
TMK_WORDS(commandPrefixes, "sudo", "nice", "nohup", "time", "timeout", "env", "command", "exec")
TMK_WORDS(destructiveCommands, "rm", "rmdir", "shred", "mkfs", "dd", "fdisk", "parted", "wipefs", "shutdown", "reboot",
          "halt", "poweroff", "init", "userdel", "groupdel", "deluser", "iptables", "ufw", "nft", "truncate", "killall",
          "pkill")
TMK_WORDS(commandRunners, "eval", "source", ".", "xargs", "sh", "bash", "zsh", "dash", "ksh", "fish", "su", "doas",
          "parallel", "watch")
// Programs that run what they read on standard input: a here-string fed to one is judged by
// the commands it carries.
TMK_WORDS(interpreters, "python", "python2", "python3", "perl", "ruby", "node", "nodejs", "php", "lua", "bun", "deno",
          "tclsh", "busybox")
TMK_WORDS(databaseClients, "mysql", "psql", "redis-cli", "mongosh", "mongo")
TMK_WORDS(fileWriters, "mv", "cp", "tee", "touch", "mkdir", "ln", "tar", "unzip", "zip", "gzip", "gunzip", "rsync",
          "scp", "install", "patch")
TMK_WORDS(packageManagers, "apt", "apt-get", "yum", "dnf", "apk", "brew", "pip", "pip3", "npm", "yarn", "pnpm",
          "composer", "gem", "cargo", "snap")
TMK_WORDS(packageRemovalWords, "remove", "purge", "uninstall", "autoremove", "erase")
TMK_WORDS(packageReadWords, "list", "show", "search", "info", "outdated", "--version", "-v")
TMK_WORDS(gitReadWords, "status", "log", "diff", "show", "branch", "remote", "fetch", "rev-parse", "describe", "blame")
TMK_WORDS(kubectlReadWords, "get", "describe", "logs", "top", "explain", "version", "api-resources", "config")
TMK_WORDS(kubectlDestructiveWords, "delete", "drain", "cordon")
TMK_WORDS(kubectlConfigReadWords, "view", "get-contexts", "get-clusters", "get-users", "current-context")
TMK_WORDS(dockerReadWords, "ps", "logs", "inspect", "images", "stats", "top", "version", "info", "port")
TMK_WORDS(dockerDestructiveWords, "rm", "rmi", "prune", "kill", "stop", "down")
TMK_WORDS(dockerManagementCommands, "container", "image", "volume", "network", "system", "builder", "buildx",
          "compose", "plugin", "context", "service")
TMK_WORDS(systemctlReadWords, "status", "is-active", "is-enabled", "list-units", "list-unit-files", "show", "cat")
TMK_WORDS(systemctlDestructiveWords, "stop", "disable", "mask", "kill")
TMK_WORDS(ipChangeWords, "add", "del", "delete", "set", "flush", "change", "replace", "append")
TMK_WORDS(ifconfigChangeWords, "down", "up", "delete", "inet", "netmask", "mtu", "alias", "-alias")
TMK_WORDS(mountOptionWords, "-a", "-o")
TMK_WORDS(opensslWritingWords, "-out", "-keyout", "genrsa", "genpkey", "req")
TMK_WORDS(findWritingWords, "-fprint", "-fprint0", "-fprintf", "-fls", "-execdir", "-ok", "-okdir")
TMK_WORDS(findExecWords, "-exec", "-execdir", "-ok", "-okdir")
TMK_WORDS(readOnlyCommands, "ls", "ll", "cat", "head", "tail", "less", "more", "grep", "egrep", "fgrep", "rg", "ag",
          "find", "locate", "wc", "sort", "uniq", "cut", "awk", "df", "du", "free", "uptime", "w", "who", "whoami", "id",
          "hostname", "uname", "date", "ps", "top", "htop", "pgrep", "lsof", "netstat", "ss", "ip", "ifconfig", "ping",
          "dig", "nslookup", "host", "curl", "wget", "env", "printenv", "echo", "pwd", "which", "whereis", "type",
          "file", "stat", "md5sum", "sha256sum", "journalctl", "dmesg", "last", "vmstat", "iostat", "mpstat", "sar",
          "tree", "zcat", "zgrep", "jq", "yq", "diff", "test", "true", "nproc", "lscpu", "lsblk", "mount", "getent",
          "crontab", "history", "openssl", "realpath", "basename", "dirname")

// Options of the prefixes that take the next word as their value; every other option stands alone.
TMK_WORDS(sudoValueOptions, "-u", "-g", "-C", "-D", "-h", "-p", "-r", "-t", "-U", "-T", "--user", "--group",
          "--close-from", "--chdir", "--host", "--prompt", "--role", "--type", "--other-user", "--command-timeout")
TMK_WORDS(niceValueOptions, "-n", "--adjustment")
TMK_WORDS(envValueOptions, "-u", "-C", "--unset", "--chdir")
TMK_WORDS(timeoutValueOptions, "-s", "-k", "--signal", "--kill-after")
TMK_WORDS(execValueOptions, "-a")
const WordSet& noValueOptions()
{
    // Written out because the macro's loop cannot deduce a type from an empty list. Passed to
    // verbCandidates as the flag set, it makes each option without = or a known value an unknown
    // one, which leaves the word after it in doubt.
    static const WordSet words;
    return words;
}

// Global options before the verb: those that take a value, and known ones that stand alone.
TMK_WORDS(dockerValueOptions, "-H", "--host", "--context", "-c", "--config", "-l", "--log-level", "--url",
          "--connection", "--root", "--runroot")
TMK_WORDS(dockerFlagOptions, "-D", "--debug", "--tls", "--tlsverify", "-v", "--version", "--help", "--remote")
TMK_WORDS(composeValueOptions, "-f", "--file", "-p", "--project-name", "--project-directory", "--env-file",
          "--profile", "--ansi", "--parallel", "--progress")
TMK_WORDS(kubectlValueOptions, "-n", "--namespace", "--context", "--kubeconfig", "-s", "--server", "--cluster",
          "--user", "--as", "--as-group", "--as-uid", "--token", "--request-timeout", "--certificate-authority",
          "--client-certificate", "--client-key", "--tls-server-name", "--cache-dir", "-v", "--v", "--password",
          "--username", "--profile", "--profile-output")
TMK_WORDS(kubectlFlagOptions, "--insecure-skip-tls-verify", "--match-server-version", "--warnings-as-errors",
          "--disable-compression", "-h", "--help")
TMK_WORDS(gitValueOptions, "-C", "--git-dir", "--work-tree", "-c", "--config-env", "--namespace", "--super-prefix")
TMK_WORDS(gitFlagOptions, "--no-pager", "-p", "--paginate", "-P", "--bare", "--no-replace-objects",
          "--literal-pathspecs", "--glob-pathspecs", "--noglob-pathspecs", "--icase-pathspecs", "--no-optional-locks",
          "--version", "--help", "--html-path", "--man-path", "--info-path")
TMK_WORDS(systemctlValueOptions, "-H", "--host", "-M", "--machine", "-t", "--type", "-p", "--property", "-P", "-s",
          "--signal", "-n", "--lines", "-o", "--output", "--state", "--root", "--job-mode", "--kill-whom")
TMK_WORDS(systemctlFlagOptions, "--no-pager", "-a", "--all", "-l", "--full", "-q", "--quiet", "--user", "--system",
          "--global", "--no-legend", "--failed", "--now", "-f", "--force", "--no-block", "--no-ask-password",
          "--plain", "-r", "--recursive", "--runtime", "--no-reload", "--no-wall", "--dry-run", "-i", "--value")

TMK_WORDS(curlSendingFlags, "-X", "--request", "-d", "--data", "-F", "--form", "-T", "--upload-file", "-o", "-O",
          "--output", "--data-binary", "--data-raw", "--data-urlencode", "--data-ascii", "--form-string", "--json",
          "-K", "--config", "--remote-name", "--remote-name-all", "-c", "--cookie-jar", "-D", "--dump-header")
TMK_WORDS(wgetSendingFlags, "-X", "--request", "-d", "--data", "-F", "--form", "-T", "--upload-file", "-o", "-O",
          "--output", "--data-binary", "--data-raw", "--data-urlencode", "--json", "-K", "--config", "--post-data",
          "--post-file", "--method", "--body-data", "--body-file", "-e", "--execute")

TMK_WORDS(redisCliValueOptions, "-h", "-p", "-s", "-a", "-u", "-n", "--user", "--pass")
TMK_WORDS(redisCliFlagOptions, "--raw", "--no-raw", "--tls", "-c")

#undef TMK_WORDS

ShellCommandRisk verdict(Risk risk, const QString& reason) { return ShellCommandRisk{risk, reason}; }
// The plain read verdict, used for names in readOnlyCommands and for input that holds no command
// at all.
ShellCommandRisk reads() { return verdict(Risk::Read, QStringLiteral("Reads only")); }

// Keeps the stronger of two verdicts; a tie keeps the earlier one.
void raise(ShellCommandRisk& current, const ShellCommandRisk& later)
{
    // Strictly greater, so in "rm a; shutdown" the reason stays that of rm, the first of two
    // destructive commands.
    if (later.risk > current.risk)
        current = later;
}

// At least write, with this reason when the verdict so far was read.
void atLeastWrite(ShellCommandRisk& current, const QString& reason)
{
    if (current.risk < Risk::Write)
        current = verdict(Risk::Write, reason);
}

QString lastPathComponent(const QString& word)
{
    // /usr/bin/rm gives rm, so a program is known by its name whatever directory it is called
    // from. A word that ends in a slash gives an empty name.
    const qsizetype slash = word.lastIndexOf(u'/');
    return slash < 0 ? word : word.sliced(slash + 1);
}

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// NAME=… with NAME [A-Za-z_][A-Za-z0-9_]*.
bool isAssignment(const QString& word)
{
    const qsizetype eq = word.indexOf(u'=');
    // Rejects both a word without = (-1) and one that begins with it (0).
    if (eq <= 0)
        return false;
    for (qsizetype k = 0; k < eq; ++k) {
        const QChar c = word[k];
        if (!(isAsciiLetter(c) || c == u'_' || (k > 0 && isAsciiDigit(c))))
            return false;
    }
    return true;
}

// timeout's duration: a decimal number, optionally with a unit (10, 1.5, 10s, 2m).
bool isDuration(const QString& word)
{
    qsizetype k = 0;
    qsizetype digits = 0;
    while (k < word.size() && isAsciiDigit(word[k])) {
        ++k;
        ++digits;
    }
    if (k < word.size() && word[k] == u'.') {
        ++k;
        while (k < word.size() && isAsciiDigit(word[k])) {
            ++k;
            ++digits;
        }
    }
    // Digits are counted apart from the position, so a lone "." is refused although k has moved
    // past it. In 1.5s the count is 2, the unit moves k to 4, and that equals the size.
    if (digits == 0)
        return false;
    if (k < word.size() && QStringView(u"smhd").contains(word[k]))
        ++k;
    // Trailing text spoils the match: 10x stops at 2 of 3 characters, and the word is then left to
    // be read as the command.
    return k == word.size();
}

// A lone "-", which many tools read as standard input or output, is not an option, and neither is
// a word that starts with two dashes.
bool isShortOptionGroup(const QString& word) { return word.size() > 1 && word[0] == u'-' && word[1] != u'-'; }

// The name of a long option written as --name or --name=value.
QString longName(const QString& word)
{
    const qsizetype eq = word.indexOf(u'=');
    return eq < 0 ? word : word.first(eq);
}

QString joined(Words words)
{
    QString text;
    for (size_t k = 0; k < words.size(); ++k) {
        if (k > 0)
            text.append(u' ');
        text.append(words[k]);
    }
    return text;
}

bool anyOf(Words words, const WordSet& set)
{
    for (const QString& w : words) {
        if (set.contains(w))
            return true;
    }
    return false;
}

bool anyEquals(Words words, QStringView value)
{
    for (const QString& w : words) {
        if (w == value)
            return true;
    }
    return false;
}

bool anyStartsWith(Words words, QStringView prefix)
{
    for (const QString& w : words) {
        if (w.startsWith(prefix))
            return true;
    }
    return false;
}

// What the lexer found around a command besides its words. sudo hands it on to the command it
// runs, while commands dug out of the arguments of find, ip, xargs and the like start with an
// empty one. readsInput matters to the database clients, hereStrings to shells and interpreters.
struct Context {
    bool readsInput = false;
    QStringList hereStrings;
};

// Declared ahead because the per-tool rules below call back into them for nested commands. Each
// such call passes depth + 1; without that the depth limit could not stop the recursion.
ShellCommandRisk classifyLine(QStringView line, int depth);
ShellCommandRisk classifyWords(Words words, const Context& context, int depth);

// The commands in order; without a `start`, the first command's verdict opens, so a read line
// carries its first part's reason ("Reads a URL").
ShellCommandRisk classifyCommands(const QList<ShellLexedCommand>& commands, std::optional<ShellCommandRisk> start)
{
    // A start verdict acts as a floor: commands can raise it but not lower it, so a line that
    // opens as a write stays at least a write even when its commands just read.
    std::optional<ShellCommandRisk> current = std::move(start);
    for (const ShellLexedCommand& command : commands) {
        Context context;
        context.readsInput = command.readsInput;
        context.hereStrings = command.hereStrings;
        // The depth comes from the lexed command, not from the caller. Words is a view into
        // command.words, so the list of commands has to outlive this call.
        const ShellCommandRisk v =
            classifyWords(Words(command.words.constData(), size_t(command.words.size())), context, command.depth);
        if (!current)
            current = v;
        else
            raise(*current, v);
    }
    // An empty or blank line has no commands, and without a start it counts as a read.
    return current ? *current : reads();
}

// Where the verb may stand: the first word that is no option, past the values of known options.
// An unknown option in front of it may take it as its value, so the next such word may be the
// verb too; callers judge every candidate and keep the strongest.
constexpr size_t maxVerbCandidates = 4;

std::vector<size_t> verbCandidates(Words args, size_t from, const WordSet& valueOptions, const WordSet& flagOptions)
{
    std::vector<size_t> out;
    // True while the last option was an unknown one. In "docker --foo bar ps" the word bar may be
    // the value of --foo or the verb, so both bar and ps are returned; in "docker -D ps" the
    // option is known to stand alone and ps is the one candidate.
    bool ambiguous = false;
    for (size_t j = from; j < args.size(); ++j) {
        const QString& a = args[j];
        // After "--" the next word is the verb whatever it looks like. Candidates gathered earlier
        // stay in the result, and a trailing "--" adds none.
        if (a == u"--") {
            if (j + 1 < args.size())
                out.push_back(j + 1);
            return out;
        }
        if (a.size() > 1 && a[0] == u'-') {
            // Only the option directly in front of a word can claim it, so each option first
            // clears the doubt left by the one before. An option written with = already carries
            // its value and leaves none.
            ambiguous = false;
            if (a.contains(u'='))
                continue;
            if (valueOptions.contains(a)) {
                // Steps over the value, so in "kubectl -n prod get pods" the word prod is not
                // mistaken for the verb.
                ++j;
                continue;
            }
            if (isShortOptionGroup(a) && a.size() > 2 && valueOptions.contains(a.first(2)))
                continue; // value attached
            ambiguous = !flagOptions.contains(a);
            continue;
        }
        // Alternating unknown options and words could go on for long. The fifth word ends the
        // search, and an index one past the end is added as a marker: strongestOverCandidates
        // turns it into the fallback verdict, and gitRisk into "not a read".
        if (out.size() == maxVerbCandidates) {
            out.push_back(args.size()); // too many readings: judged as the tool's change
            return out;
        }
        out.push_back(j);
        if (!ambiguous)
            return out;
        ambiguous = false;
    }
    return out;
}

// Judges each possible verb and keeps the strongest verdict: in "docker --foo rm ps" both rm and
// ps are candidates, and rm makes it destructive. `none` is the verdict when there is no verb.
ShellCommandRisk strongestOverCandidates(Words args, const std::vector<size_t>& candidates,
                                         const std::function<ShellCommandRisk(size_t)>& judge,
                                         const ShellCommandRisk& none)
{
    if (candidates.empty())
        return none;
    // The marker index from verbCandidates equals args.size(), so it must be caught here; the
    // judges index args without a check of their own.
    const auto judged = [&](size_t k) { return k < args.size() ? judge(k) : none; };
    ShellCommandRisk current = judged(candidates.front());
    for (size_t k = 1; k < candidates.size(); ++k)
        raise(current, judged(candidates[k]));
    return current;
}

// systemctl puts the verb before the unit and service puts it after the name, hence two ways to
// find it. Both share one judge, where a verb in neither set, such as restart, is a write.
ShellCommandRisk systemctlRisk(Words args, bool isService)
{
    const ShellCommandRisk changes = verdict(Risk::Write, QStringLiteral("Changes a service"));
    const auto judge = [&](size_t k) {
        const QString& verb = args[k];
        if (systemctlReadWords().contains(verb))
            return verdict(Risk::Read, QStringLiteral("Reads service status"));
        if (systemctlDestructiveWords().contains(verb))
            return verdict(Risk::Destructive, QStringLiteral("Stops or disables a service"));
        return changes;
    };
    if (isService) {
        // service NAME VERB
        size_t first = 0;
        // Options in front of the service name are passed over. In "service nginx status" the name
        // is at 0, so the search for the verb starts at 1 and finds status.
        while (first < args.size() && args[first].startsWith(u'-'))
            ++first;
        if (first >= args.size())
            return changes;
        return strongestOverCandidates(args, verbCandidates(args, first + 1, noValueOptions(), noValueOptions()),
                                       judge, changes);
    }
    return strongestOverCandidates(
        args, verbCandidates(args, 0, systemctlValueOptions(), systemctlFlagOptions()), judge, changes);
}

// Works on two levels. A plain verb such as ps is judged at once; a management command such as
// volume or compose sends the search on to the word behind it, so "docker volume rm data" is
// destructive because of rm.
ShellCommandRisk dockerRisk(Words args)
{
    const ShellCommandRisk changes = verdict(Risk::Write, QStringLiteral("Changes containers"));
    const auto judgeVerb = [&](const QString& verb, bool managed) {
        // ls is a read just below a management command, as in "docker container ls"; on the first
        // level it falls to the write verdict.
        if (dockerReadWords().contains(verb) || (managed && verb == u"ls"))
            return verdict(Risk::Read, QStringLiteral("Reads containers"));
        if (dockerDestructiveWords().contains(verb))
            return verdict(Risk::Destructive, QStringLiteral("Removes or stops containers"));
        return changes;
    };
    const auto judge = [&](size_t k) {
        const QString& verb = args[k];
        if (!dockerManagementCommands().contains(verb))
            return judgeVerb(verb, false);
        // compose has value options of its own before the verb. With them "docker compose -f x.yml
        // ps" skips x.yml and is a read; without them x.yml would be a candidate too and turn the
        // verdict into a write.
        const WordSet& values = verb == u"compose" ? composeValueOptions() : noValueOptions();
        return strongestOverCandidates(args, verbCandidates(args, k + 1, values, noValueOptions()),
                                       [&](size_t j) { return judgeVerb(args[j], true); }, changes);
    };
    return strongestOverCandidates(args, verbCandidates(args, 0, dockerValueOptions(), dockerFlagOptions()), judge,
                                   changes);
}

ShellCommandRisk kubectlRisk(Words args)
{
    const ShellCommandRisk changes = verdict(Risk::Write, QStringLiteral("Changes the cluster"));
    const ShellCommandRisk reading = verdict(Risk::Read, QStringLiteral("Reads the cluster"));
    const auto judge = [&](size_t k) {
        const QString& verb = args[k];
        // config also stands in kubectlReadWords, so this branch has to come before that test.
        // Otherwise "kubectl config set-context dev" would pass as a read; here its second word is
        // looked up in kubectlConfigReadWords and gives a write.
        if (verb == u"config") {
            return strongestOverCandidates(
                args, verbCandidates(args, k + 1, kubectlValueOptions(), kubectlFlagOptions()),
                [&](size_t j) { return kubectlConfigReadWords().contains(args[j]) ? reading : changes; }, changes);
        }
        if (kubectlReadWords().contains(verb))
            return reading;
        if (kubectlDestructiveWords().contains(verb))
            return verdict(Risk::Destructive, QStringLiteral("Deletes or drains cluster resources"));
        return changes;
    };
    return strongestOverCandidates(args, verbCandidates(args, 0, kubectlValueOptions(), kubectlFlagOptions()), judge,
                                   changes);
}

ShellCommandRisk gitRisk(Words args)
{
    const std::vector<size_t> candidates = verbCandidates(args, 0, gitValueOptions(), gitFlagOptions());
    // Configuration before the verb can name programs (core.pager, aliases) that git runs.
    bool configBeforeVerb = false;
    // Without a verb the whole argument list counts as standing before it.
    const size_t verbAt = candidates.empty() ? args.size() : qMin(candidates.front(), args.size());
    for (size_t j = 0; j < verbAt; ++j) {
        const QString& a = args[j];
        // Covers the separate form (-c name=value), the attached one (-cname=value) and
        // --config-env. Just the words before the verb are looked at, as a -c behind it is an
        // option of the verb itself.
        if (a == u"-c" || a.startsWith(u"--config-env") || (a.startsWith(u"-c") && !a.startsWith(u"--")))
            configBeforeVerb = true;
    }
    const auto readVerb = [&](size_t k) {
        const QString& verb = args[k];
        if (!gitReadWords().contains(verb))
            return false;
        const Words rest = args.subspan(k + 1);
        // "git branch" and "git branch -a" list branches, but a word without a dash is taken as a
        // name to create or change, so "git branch topic" is no read.
        if (verb == u"branch") {
            for (const QString& a : rest) {
                if (!a.startsWith(u'-'))
                    return false;
            }
            return true;
        }
        // Bare "git remote" and its -v form list. With a word, show and get-url read; others, such
        // as add or remove, do not.
        if (verb == u"remote") {
            for (const QString& a : rest) {
                if (!a.startsWith(u'-'))
                    return a == u"show" || a == u"get-url";
                if (a != u"-v" && a != u"--verbose")
                    return false;
            }
            return true;
        }
        return true;
    };
    // Reading must hold on each count: there is a verb, no configuration stands before it, -D is
    // absent, each candidate is a read verb, and none of the options tested below appears. One
    // failure is enough to end up in the write or destructive branch.
    bool reads = !candidates.empty() && !configBeforeVerb && !anyEquals(args, u"-D");
    for (size_t k : candidates)
        reads = reads && k < args.size() && readVerb(k);
    // These options can name a file to write or a program to run, so they undo the read verdict
    // even for diff or fetch. The test is by prefix, which takes in the forms with =.
    for (const QString& a : args) {
        if (a.startsWith(u"--output") || a.startsWith(u"--upload-pack") || a.startsWith(u"--exec"))
            reads = false;
    }
    if (reads)
        return verdict(Risk::Read, QStringLiteral("Reads the repository"));
    // Reached once reading is ruled out. The tests look for parts of the joined text, so --force
    // also finds --force-with-lease, and " -f" finds the -fd in "clean -fd". The space in " -f"
    // keeps it from matching in the middle of a word.
    const QString text = joined(args);
    if (text.contains(u"--force") || text.contains(u" -f") || text.contains(u"reset --hard")
        || text.contains(u"clean -f") || anyEquals(args, u"-D"))
        return verdict(Risk::Destructive, QStringLiteral("Rewrites or discards history"));
    return verdict(Risk::Write, QStringLiteral("Changes the repository"));
}

// None means the arguments just list. classifyWords then goes on and finds crontab in
// readOnlyCommands.
std::optional<ShellCommandRisk> crontabRisk(Words args)
{
    bool onlyList = true;
    bool any = false;
    for (size_t j = 0; j < args.size(); ++j) {
        const QString& a = args[j];
        // The user name is stepped over in both its forms. The attached form must be passed before
        // the test for r, or -uroot would be read as removing the crontab.
        if (a == u"-u") {
            ++j;
            continue;
        }
        if (a.startsWith(u"-u") && !a.startsWith(u"--"))
            continue;
        any = true;
        if (isShortOptionGroup(a) && a.contains(u'r'))
            return verdict(Risk::Destructive, QStringLiteral("Removes the crontab"));
        if (a != u"-l")
            onlyList = false;
    }
    // `any` keeps a call without further arguments out of this branch: bare "crontab" takes a new
    // table from standard input, so it is a write, as is "crontab jobs.txt".
    if (any && onlyList)
        return std::nullopt; // crontab -l reads
    return verdict(Risk::Write, QStringLiteral("Changes the crontab"));
}

// The sending or saving forms of curl and wget, in separate, attached, = and combined forms.
bool curlSends(Words args)
{
    static const QString sendingLetters = QStringLiteral("dFoOTXKcD");
    static const QString valueLetters = QStringLiteral("AbcCdDeEFHKmoPQrtTuUwxXyYz");
    for (const QString& a : args) {
        if (a.startsWith(u"--")) {
            // The = part is cut off first, so --data=x and --data x both match. Long options are
            // compared in full.
            if (curlSendingFlags().contains(longName(a)))
                return true;
            continue;
        }
        if (!isShortOptionGroup(a))
            continue;
        // Walks a group such as -sSfo: s, S and f are in neither list, then o says that a file is
        // saved. In -Hdata the H takes the rest as its value, so the walk stops before the d could
        // count. Sending letters are tested first because several of them stand in both lists.
        for (qsizetype k = 1; k < a.size(); ++k) {
            if (sendingLetters.contains(a[k]))
                return true;
            if (valueLetters.contains(a[k]))
                break; // the rest is that option's value
        }
    }
    return false;
}

// Both fields are needed because wget saves to a file unless told otherwise: classifyWords calls
// it a read when toStandardOutput is set and sends is not.
struct WgetReading {
    bool sends = false;
    bool toStandardOutput = false;
};

WgetReading wgetReading(Words args)
{
    static const QString sendingLetters = QStringLiteral("dFoOTXKe");
    static const QString valueLetters = QStringLiteral("aAbBDeiIlOoPQTtUwXYy");
    WgetReading r;
    for (size_t j = 0; j < args.size(); ++j) {
        const QString& a = args[j];
        const bool nextIsDash = j + 1 < args.size() && args[j + 1] == u"-";
        if (a.startsWith(u"--")) {
            const QString name = longName(a);
            if (name == u"--output-document") {
                // "--output-document -" takes two words and "--output-document=-" one, so j moves
                // on in the first case alone. Any other target is a file and counts as saving.
                if (a == u"--output-document=-" || (a == name && nextIsDash)) {
                    r.toStandardOutput = true;
                    j += a == name ? 1 : 0;
                } else {
                    r.sends = true;
                }
                continue;
            }
            // wget takes any unambiguous abbreviation of a long option.
            for (const QString& flag : wgetSendingFlags()) {
                // Needs at least two letters behind the dashes. --post is the start of --post-data
                // and counts; --d is too short and is passed over.
                if (flag.startsWith(u"--") && name.size() > 3 && flag.startsWith(name))
                    r.sends = true;
            }
            continue;
        }
        if (!isShortOptionGroup(a))
            continue;
        if (a == u"-O" && nextIsDash) {
            r.toStandardOutput = true;
            ++j;
            continue;
        }
        for (qsizetype k = 1; k < a.size(); ++k) {
            const QChar c = a[k];
            // In -qO- the q is passed and the O has just "-" left, which means standard output.
            // This has to come before the test of sendingLetters, as O is in that list too.
            if (c == u'O' && a.sliced(k + 1) == u"-") {
                r.toStandardOutput = true;
                break;
            }
            if (sendingLetters.contains(c)) {
                r.sends = true;
                break;
            }
            if (valueLetters.contains(c))
                break;
        }
    }
    return r;
}

std::optional<SQLInspector::Dialect> clientDialect(const QString& client)
{
    if (client == u"psql")
        return SQLInspector::Dialect::Postgres;
    if (client == u"mysql")
        return SQLInspector::Dialect::MySQL;
    // Other clients have no dialect here, and SQLInspector then lexes their text dialect-blind.
    return std::nullopt;
}

// Where an option stands in its separate (-f x, --file x), attached (-fx) or = (--file=x) form.
// Returns the value, or none when the word is not that option.
// `flags` are the client's short options without a value, which may stand before it in one group
// (psql -Xc …).
std::optional<QString> optionValue(Words args, size_t& j, QStringView shortName, QStringView longOption,
                                   QStringView flags = {})
{
    // When the value is the next word, j is moved onto it and the caller's loop steps past it. A
    // shortName, if given, must be a dash and one letter, because its second character is compared
    // below.
    const QString& a = args[j];
    if ((!shortName.isEmpty() && a == shortName) || (!longOption.isEmpty() && a == longOption)) {
        if (j + 1 < args.size())
            return args[++j];
        // The option stands last with nothing behind it. It was still recognised, so the result is
        // an empty value and not none.
        return QString();
    }
    if (!shortName.isEmpty() && isShortOptionGroup(a) && a.size() > 2) {
        // For "psql -Xc" X is in `flags` and is passed, c matches at the end of the group, and the
        // next word is the value; in -cTEXT the value is the rest of the word.
        for (qsizetype k = 1; k < a.size(); ++k) {
            if (a[k] == shortName[1]) {
                if (k + 1 < a.size())
                    return a.sliced(k + 1);
                if (j + 1 < args.size())
                    return args[++j];
                return QString();
            }
            // A letter that is not a known flag may take the rest of the word as its value. In -hc
            // the c would be the host given to -h, so the search ends there.
            if (!flags.contains(a[k]))
                break;
        }
    }
    // The character behind the name has to be =, so --filename=x is not taken for --file.
    if (!longOption.isEmpty() && a.startsWith(longOption) && a.size() > longOption.size()
        && a[longOption.size()] == u'=')
        return a.sliced(longOption.size() + 1);
    return std::nullopt;
}

struct ClientArguments {
    QStringList queries;
    QString note; // the first of "Runs SQL from a file" and "Writes a file"
};

// One pass over the arguments. Each optionValue call that matches may move j onto a value, so the
// branch must continue at once; falling through would test that value as if it were an option.
// databaseClientQuery uses the same pass to get the query texts.
ClientArguments clientArguments(const QString& client, Words args)
{
    ClientArguments out;
    const QString fromFile = QStringLiteral("Runs SQL from a file");
    const QString writesFile = QStringLiteral("Writes a file");
    const auto noteOnce = [&](const QString& text) {
        if (out.note.isEmpty())
            out.note = text;
    };
    for (size_t j = 0; j < args.size(); ++j) {
        if (client == u"psql") {
            if (auto q = optionValue(args, j, u"-c", u"--command", u"aAbeEHlnqsStxXwW1")) {
                out.queries.append(*q);
                continue;
            }
            if (optionValue(args, j, u"-o", u"--output") || optionValue(args, j, u"-L", u"--log-file")) {
                noteOnce(writesFile);
                continue;
            }
        } else if (client == u"mysql") {
            if (auto q = optionValue(args, j, u"-e", u"--execute", u"BENnqrstvX")) {
                out.queries.append(*q);
                continue;
            }
            if (auto q = optionValue(args, j, u"", u"--init-command")) {
                out.queries.append(*q);
                continue;
            }
            if (optionValue(args, j, u"", u"--tee")) {
                noteOnce(writesFile);
                continue;
            }
        } else {
            // Clients other than psql and mysql have no flag list, so the option is matched as a
            // whole word, and one without a following word is ignored.
            const QString& a = args[j];
            if ((a == u"-e" || a == u"-c" || a == u"--execute" || a == u"--command") && j + 1 < args.size()) {
                out.queries.append(args[++j]);
                continue;
            }
        }
        if (client == u"psql" || client == u"mysql") {
            if (optionValue(args, j, u"-f", u"--file")) {
                noteOnce(fromFile);
                continue;
            }
        }
    }
    return out;
}

// Global options are skipped up to the first word without a dash; from there on the words are the
// Redis command, and classifyRedisCommand decides.
ShellCommandRisk redisCliRisk(Words args)
{
    const ShellCommandRisk opens = verdict(Risk::Write, QStringLiteral("Opens a database client"));
    size_t j = 0;
    while (j < args.size() && args[j].startsWith(u'-')) {
        // May step past the end when the option is last; the size check after the loop catches
        // that, and the call counts as opening the client.
        if (redisCliValueOptions().contains(args[j]))
            j += 2;
        else if (redisCliFlagOptions().contains(args[j]))
            j += 1;
        else
            return opens;
    }
    if (j >= args.size())
        return opens;
    QStringList words;
    for (size_t k = j; k < args.size(); ++k)
        words.append(args[k]);
    const RedisCommandRisk r = classifyRedisCommand(words);
    return verdict(r.risk, r.reason);
}

ShellCommandRisk databaseClientRisk(const QString& client, Words args, const Context& context)
{
    if (client == u"redis-cli")
        return redisCliRisk(args);
    ClientArguments found = clientArguments(client, args);
    // Input from a redirect or the like is text that cannot be seen here, so it gets the same note
    // as a file option. An earlier note stays.
    if (context.readsInput && found.note.isEmpty())
        found.note = QStringLiteral("Runs SQL from a file");
    // Neither a query nor a file: the client opens for whatever is typed next, and that is rated a
    // write.
    if (found.queries.isEmpty() && found.note.isEmpty())
        return verdict(Risk::Write, QStringLiteral("Opens a database client"));
    std::optional<ShellCommandRisk> current;
    const std::optional<SQLInspector::Dialect> dialect = clientDialect(client);
    for (const QString& query : found.queries) {
        const SQLInspector::Inspection inspection = SQLInspector::inspect(query, dialect);
        const ShellCommandRisk judged = verdict(inspection.risk(), inspection.reason);
        if (!current)
            current = judged;
        else
            raise(*current, judged);
    }
    // Files but no query text: there is nothing to inspect, so the note alone gives the verdict.
    if (!current)
        return verdict(Risk::Write, found.note);
    // A file lifts a read but does not hide something stronger. "select 1" with -o becomes a write
    // that says "Writes a file", while a query already judged destructive keeps its own reason.
    if (!found.note.isEmpty())
        atLeastWrite(*current, found.note);
    return *current;
}

ShellCommandRisk packageManagerRisk(Words args)
{
    // Unlike the read words, removal words count wherever they stand, since a needless match here
    // errs to the stricter side.
    if (anyOf(args, packageRemovalWords()))
        return verdict(Risk::Destructive, QStringLiteral("Removes packages"));
    const ShellCommandRisk installs = verdict(Risk::Write, QStringLiteral("Installs or updates packages"));
    const ShellCommandRisk reading = verdict(Risk::Read, QStringLiteral("Reads packages"));
    // The subcommand decides, not a read word anywhere (pip install x list installs).
    const std::vector<size_t> candidates = verbCandidates(args, 0, noValueOptions(), noValueOptions());
    // There are just options, if that: "pip --version" is a read, bare "pip" is rated with the
    // installs.
    if (candidates.empty())
        return anyOf(args, packageReadWords()) ? reading : installs;
    return strongestOverCandidates(
        args, candidates, [&](size_t k) { return packageReadWords().contains(args[k]) ? reading : installs; },
        installs);
}

// find: -delete, the commands of -exec and its kin (a destructive one carries), and the
// writing actions.
std::optional<ShellCommandRisk> findRisk(Words args, const QStringList& lower, int depth)
{
    const QString changes = QStringLiteral("find that changes files");
    bool writes = false;
    for (size_t j = 0; j < args.size(); ++j) {
        // `lower` runs parallel to args. Options are matched on the lower-cased copy, while the
        // command behind -exec is judged from args with its case kept.
        const QString& a = lower[qsizetype(j)];
        if (a == u"-delete")
            return verdict(Risk::Destructive, changes);
        if (findExecWords().contains(a)) {
            writes = true;
            size_t end = j + 1;
            // The command runs up to ; or +. Without either it takes the rest of the words, and
            // the outer loop ends with it.
            while (end < args.size() && args[end] != u";" && args[end] != u"+")
                ++end;
            const ShellCommandRisk inner = classifyWords(args.subspan(j + 1, end - (j + 1)), Context{}, depth + 1);
            // A destructive command is returned with its own reason. A milder one, such as grep,
            // leaves the find rated a write, because `writes` is already set.
            if (inner.risk == Risk::Destructive)
                return inner;
            // Resumes behind the terminator, so a -delete after an -exec is still seen.
            j = end;
            continue;
        }
        if (findWritingWords().contains(a))
            writes = true;
    }
    if (writes)
        return verdict(Risk::Write, changes);
    return std::nullopt;
}

// ip netns exec NAME COMMAND and ip vrf exec NAME COMMAND run a command; ip -batch runs a file.
std::optional<ShellCommandRisk> ipRunsRisk(Words args, const QStringList& lower, int depth)
{
    const ShellCommandRisk runs = verdict(Risk::Write, QStringLiteral("ip runs other commands"));
    for (size_t j = 0; j < args.size(); ++j) {
        const QString& a = lower[qsizetype(j)];
        // ip accepts shortened words, so the test is turned round: the full word has to start with
        // what was written. -b and -ba both count; the size check keeps out the empty word and a
        // lone dash, which would match as well.
        if (a.size() >= 2 && QStringLiteral("-batch").startsWith(a))
            return runs;
        const bool netns = a.size() >= 3 && QStringLiteral("netns").startsWith(a);
        // The empty word is ruled out since any string starts with it. "ip netns e blue rm x"
        // matches here, with e standing for exec.
        if ((netns || a == u"vrf") && j + 1 < args.size() && !lower[qsizetype(j + 1)].isEmpty()
            && QStringLiteral("exec").startsWith(lower[qsizetype(j + 1)])) {
            // With -all before netns there is no NAME, so the command begins two words after j and
            // not three. In "ip netns exec blue rm x" j is 0 and rm is at 3.
            const bool all = anyEquals(args.first(j), u"-all");
            const size_t from = j + (all ? 2 : 3);
            if (from < args.size()) {
                const ShellCommandRisk inner = classifyWords(args.subspan(from), Context{}, depth + 1);
                if (inner.risk == Risk::Destructive)
                    return inner;
            }
            return runs;
        }
    }
    return std::nullopt;
}

// Short option groups that hold `letter` before any option that takes a value.
bool shortGroupHolds(const QString& a, QChar letter, QStringView valueLetters)
{
    if (!isShortOptionGroup(a))
        return false;
    for (qsizetype k = 1; k < a.size(); ++k) {
        if (a[k] == letter)
            return true;
        // For sort, -uo holds o, but in -to the t takes the o as its field separator, so the
        // answer is no.
        if (valueLetters.contains(a[k]))
            return false;
    }
    return false;
}

std::optional<ShellCommandRisk> argumentRules(const QString& name, Words args, int depth)
{
    // A name must stand here for its branch below to be reached; the others leave before the
    // arguments are copied.
    static const WordSet names = [] {
        WordSet s;
        for (const char* w : {"ip", "ifconfig", "hostname", "date", "mount", "openssl", "journalctl", "dmesg",
                              "history", "awk", "gawk", "find", "tee", "sort", "uniq", "tree", "rg", "yq"})
            s.insert(QString::fromUtf8(w));
        return s;
    }();
    if (!names.contains(name))
        return std::nullopt;
    QStringList lower;
    lower.reserve(qsizetype(args.size()));
    for (const QString& a : args)
        lower.append(a.toLower());
    // A view into `lower`, which must not change from here on. Branches that read `low` ignore
    // case; those that read `args` do so where case tells options apart.
    const Words low(lower.constData(), size_t(lower.size()));
    const auto write = [](const char* reason) { return verdict(Risk::Write, QString::fromUtf8(reason)); };

    if (name == u"ip") {
        // The change words are looked for first and anywhere in the arguments. ipRunsRisk then
        // deals with the forms that start another command.
        if (anyOf(low, ipChangeWords()))
            return verdict(Risk::Destructive, QStringLiteral("Changes the network setup"));
        return ipRunsRisk(args, lower, depth);
    }
    if (name == u"ifconfig") {
        if (anyOf(low, ifconfigChangeWords()))
            return verdict(Risk::Destructive, QStringLiteral("Changes a network interface"));
        return std::nullopt;
    }
    if (name == u"hostname") {
        // An operand sets the name, as in "hostname web1"; with options alone, as in "hostname
        // -f", it is shown.
        for (const QString& a : low) {
            if (!a.startsWith(u'-'))
                return write("Changes the host name");
        }
        return std::nullopt;
    }
    if (name == u"date") {
        if (anyEquals(low, u"-s") || anyStartsWith(low, u"--set"))
            return write("Changes the system clock");
        return std::nullopt;
    }
    if (name == u"mount") {
        // Bare "mount" and "mount -l" list what is mounted. An operand, -a or -o is taken as
        // mounting something.
        for (const QString& a : low) {
            if (!a.startsWith(u'-') || mountOptionWords().contains(a))
                return write("Mounts a file system");
        }
        return std::nullopt;
    }
    if (name == u"openssl") {
        if (anyOf(low, opensslWritingWords()))
            return write("Writes keys or certificates");
        return std::nullopt;
    }
    if (name == u"journalctl") {
        if (anyStartsWith(low, u"--vacuum") || anyEquals(low, u"--rotate") || anyEquals(low, u"--flush"))
            return verdict(Risk::Destructive, QStringLiteral("Removes system logs"));
        return std::nullopt;
    }
    if (name == u"dmesg") {
        // Lower-casing lets this one test find both -c and -C, and both clear the log.
        if (anyEquals(low, u"-c") || anyEquals(low, u"--clear") || anyEquals(low, u"--read-clear"))
            return write("Clears the kernel log");
        return std::nullopt;
    }
    if (name == u"history") {
        if (anyEquals(low, u"-c") || anyEquals(low, u"-d") || anyEquals(low, u"-w"))
            return write("Changes the shell history");
        return std::nullopt;
    }
    if (name == u"awk" || name == u"gawk") {
        // The awk program is not parsed: a > in its text counts, be it a redirect or a comparison
        // such as $1 > 5. Calls of system() are caught apart from this, by scriptReason over the
        // whole line.
        const QString text = joined(low);
        if (text.contains(u'>') || anyEquals(low, u"-i"))
            return write("awk that writes files");
        if (text.contains(u'|'))
            return write("awk that runs commands");
        return std::nullopt;
    }
    if (name == u"find")
        return findRisk(args, lower, depth);
    if (name == u"tee")
        return write("Writes a file");
    if (name == u"sort") {
        // Reads args, not `low`, so that an upper-case letter in a group is not taken for o.
        for (const QString& a : args) {
            if (a.startsWith(u"--")) {
                const QString n = longName(a);
                // sort accepts shortened long options. The size check keeps out "--" itself, with
                // which every long option starts.
                if (n.size() > 2 && QStringLiteral("--output").startsWith(n))
                    return write("Writes a file");
                // Needs one more letter than --output does: --co counts, --c does not.
                if (n.size() > 3 && QStringLiteral("--compress-program").startsWith(n))
                    return write("sort runs other commands");
            } else if (shortGroupHolds(a, u'o', u"kStT")) {
                return write("Writes a file");
            }
        }
        return std::nullopt;
    }
    if (name == u"uniq") {
        // The second operand of uniq is its output file: "uniq in.txt out.txt" counts 2 and is a
        // write. In "uniq -f 1 in.txt" the 1 is skipped as a value, so the count is 1. A lone "-"
        // counts as an operand.
        int operands = 0;
        for (size_t j = 0; j < args.size(); ++j) {
            const QString& a = args[j];
            if (a == u"-f" || a == u"-s" || a == u"-w") {
                ++j;
                continue;
            }
            if (a.size() > 1 && a[0] == u'-')
                continue;
            ++operands;
        }
        if (operands >= 2)
            return write("Writes a file");
        return std::nullopt;
    }
    if (name == u"tree") {
        if (anyStartsWith(args, u"-o"))
            return write("Writes a file");
        return std::nullopt;
    }
    if (name == u"rg") {
        for (const QString& a : args) {
            // --pre names a program that rg runs on the files it searches.
            if (a == u"--pre" || a.startsWith(u"--pre="))
                return write("rg runs other commands");
        }
        return std::nullopt;
    }
    if (name == u"yq") {
        for (const QString& a : args) {
            if (a == u"--inplace" || a.startsWith(u"--inplace=") || shortGroupHolds(a, u'i', u"Iops"))
                return write("Edits a file in place");
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool shellFamily(const QString& name)
{
    return name == u"sh" || name == u"bash" || name == u"zsh" || name == u"dash" || name == u"ksh"
        || name == u"fish" || name == u"su";
}

// The strongest verdict on the here-strings a shell or interpreter reads as its program.
std::optional<ShellCommandRisk> fedLinesRisk(const Context& context, int depth)
{
    // None when nothing was fed. Callers act on a destructive result alone, as shells and
    // interpreters are rated a write in any case.
    std::optional<ShellCommandRisk> strongest;
    for (const QString& fed : context.hereStrings) {
        const ShellCommandRisk v = classifyLine(fed, depth + 1);
        if (!strongest || v.risk > strongest->risk)
            strongest = v;
    }
    return strongest;
}

ShellCommandRisk classifyWords(Words words, const Context& context, int depth)
{
    // Nesting that goes too deep is not looked into, and what was not looked into cannot be called
    // a read.
    if (depth > ShellLexer::maxDepth)
        return verdict(Risk::Write, ShellLexer::tooDeepReason());

    // Prefix loop: assignments and prefixes (with their options) fall away.
    size_t k = 0;
    // Strips one layer at a time. In "FOO=1 env BAR=2 ls" the assignment, env and the second
    // assignment go in turn, and ls is left as the command. When nothing is left, as with a bare
    // assignment, the result is a read.
    while (true) {
        if (k >= words.size())
            return reads();
        const QString& first = words[k];
        if (isAssignment(first)) {
            ++k;
            continue;
        }
        const QString prefix = lastPathComponent(first);
        if (!commandPrefixes().contains(prefix))
            break;
        ++k;
        // Prefixes not named here, such as nohup and time, have no option that takes a separate
        // value.
        const WordSet* valueOptions = &noValueOptions();
        if (prefix == u"sudo")
            valueOptions = &sudoValueOptions();
        else if (prefix == u"nice")
            valueOptions = &niceValueOptions();
        else if (prefix == u"env")
            valueOptions = &envValueOptions();
        else if (prefix == u"timeout")
            valueOptions = &timeoutValueOptions();
        else if (prefix == u"exec")
            valueOptions = &execValueOptions();
        while (k < words.size() && words[k].startsWith(u'-')) {
            if (words[k] == u"--") {
                ++k;
                break;
            }
            // env -S splits its one argument into the command and its arguments.
            if (prefix == u"env") {
                // The text behind -S is a command line of its own, so it is lexed anew and the
                // words after it are put at its end: env -S "rm -rf" x is judged as "rm -rf x".
                // The return ends the loop, as no words remain for it.
                const QString& option = words[k];
                std::optional<QString> split;
                size_t rest = k + 1;
                if (option == u"-S" || option == u"--split-string") {
                    split = rest < words.size() ? words[rest] : QString();
                    ++rest;
                } else if (option.startsWith(u"--split-string=")) {
                    // 15 is the length of "--split-string=".
                    split = option.mid(15);
                } else if (option.startsWith(u"-S")) {
                    split = option.mid(2);
                }
                if (split) {
                    const QString line = rest < words.size() ? *split + u' ' + joined(words.subspan(rest)) : *split;
                    return classifyLine(line, depth + 1);
                }
            }
            // In "nice -n 5 rm x" the step of 2 passes the 5; with a step of 1 the 5 would be
            // looked up as the command and rm would be missed. A step past the end is caught by
            // the size checks that follow.
            k += valueOptions->contains(words[k]) ? 2 : 1;
        }
        // Skipped only when it reads as a duration; otherwise the word stays and is judged as the
        // command.
        if (prefix == u"timeout" && k < words.size() && isDuration(words[k]))
            ++k;
        if (prefix == u"sudo") {
            // Recurses where the other prefixes loop, because the verdict has to be changed
            // afterwards: a read becomes a write, and stronger verdicts get the suffix. Bare sudo
            // passes no words, which gives a read and so "Runs as root". The context goes along,
            // so input redirected into "sudo psql" still counts.
            const ShellCommandRisk inner =
                classifyWords(k < words.size() ? words.subspan(k) : Words(), context, depth + 1);
            if (inner.risk == Risk::Read)
                return verdict(Risk::Write, QStringLiteral("Runs as root"));
            const QString asRoot = QStringLiteral(" (as root)");
            // With "sudo sudo rm x" the inner call has already added the suffix, and it is not
            // added twice.
            return verdict(inner.risk, inner.reason.endsWith(asRoot) ? inner.reason : inner.reason + asRoot);
        }
    }

    const QString name = lastPathComponent(words[k]);
    const Words args = words.subspan(k + 1);

    // The name alone decides, whatever the arguments are, and before any table that rates it
    // lower.
    if (destructiveCommands().contains(name))
        return verdict(Risk::Destructive, name + QStringLiteral(" can remove data or stop the machine"));
    if (commandRunners().contains(name)) {
        const ShellCommandRisk runs = verdict(Risk::Write, name + QStringLiteral(" runs other commands"));
        if (name == u"xargs" || name == u"watch" || name == u"parallel") {
            std::vector<QString> inner;
            // "xargs -0 rm" leaves rm, which is destructive. `inner` owns the copied words and has
            // to live until the call returns, since Words just views them. A milder command leaves
            // the runner's own write verdict.
            for (const QString& a : args) {
                if (!a.startsWith(u'-'))
                    inner.push_back(a);
            }
            const ShellCommandRisk v = classifyWords(Words(inner.data(), inner.size()), Context{}, depth + 1);
            return v.risk == Risk::Destructive ? v : runs;
        }
        for (size_t j = 0; j < args.size(); ++j) {
            const QString& a = args[j];
            // Shells accept c within a group, as in bash -lc; for the other runners it has to be a
            // word of its own.
            const bool dashC = a == u"-c" || (shellFamily(name) && isShortOptionGroup(a) && a.contains(u'c'));
            if (!dashC)
                continue;
            // All that follows -c is judged as one line, and the loop then ends, so a later -c
            // inside that command is not taken for one of the shell's own.
            const ShellCommandRisk v = classifyLine(joined(args.subspan(j + 1)), depth + 1);
            if (v.risk == Risk::Destructive)
                return v;
            break;
        }
        if (auto fed = fedLinesRisk(context, depth); fed && fed->risk == Risk::Destructive)
            return *fed;
        // A runner is at least a write, even when the command it carries merely reads.
        return runs;
    }
    // The prefix test takes in names with a version, such as python3.11. When nothing destructive
    // is fed, the name goes on through the rules below and ends at the last return as a write.
    if (interpreters().contains(name) || name.startsWith(u"python")) {
        if (auto fed = fedLinesRisk(context, depth); fed && fed->risk == Risk::Destructive)
            return *fed;
    }
    // Has to run before the name tables. find and sort stand in readOnlyCommands, so "find .
    // -delete" would pass as a read if that table were asked first.
    if (auto rule = argumentRules(name, args, depth))
        return *rule;
    if (name == u"kill")
        return verdict(Risk::Destructive, QStringLiteral("Stops a process"));
    if (name == u"chmod" || name == u"chown") {
        return verdict(anyEquals(args, u"-R") ? Risk::Destructive : Risk::Write,
                       QStringLiteral("Changes permissions"));
    }
    if (name == u"systemctl" || name == u"service")
        return systemctlRisk(args, name == u"service");
    if (name == u"docker" || name == u"podman")
        return dockerRisk(args);
    if (name == u"kubectl")
        return kubectlRisk(args);
    if (name == u"git")
        return gitRisk(args);
    if (name == u"sed") {
        for (const QString& a : args) {
            // Matches -i, -i.bak and --in-place, and also groups such as -ni. After e, f or l the
            // rest of the group is a value. Without a match sed is in none of the tables below, so
            // it is still a write, with the reason of the last return.
            if (a.startsWith(u"-i") || a.startsWith(u"--i") || shortGroupHolds(a, u'i', u"efl"))
                return verdict(Risk::Write, QStringLiteral("Edits a file in place"));
        }
    }
    if (name == u"crontab") {
        if (auto r = crontabRisk(args))
            return *r;
    }
    if (name == u"curl") {
        // Both outcomes return here, because curl also stands in readOnlyCommands, where its
        // arguments would not count.
        if (curlSends(args))
            return verdict(Risk::Write, QStringLiteral("Sends data or saves a file"));
        return verdict(Risk::Read, QStringLiteral("Reads a URL"));
    }
    if (name == u"wget") {
        const WgetReading r = wgetReading(args);
        // "wget URL" saves a file by default, so a read takes both: output to standard output and
        // nothing that sends.
        if (r.sends || !r.toStandardOutput)
            return verdict(Risk::Write, QStringLiteral("Sends data or saves a file"));
        return verdict(Risk::Read, QStringLiteral("Reads a URL"));
    }
    if (databaseClients().contains(name))
        return databaseClientRisk(name, args, context);
    if (readOnlyCommands().contains(name))
        return reads();
    if (fileWriters().contains(name))
        return verdict(Risk::Write, QStringLiteral("Creates or changes files"));
    if (packageManagers().contains(name))
        return packageManagerRisk(args);
    // The default for unknown names is a write, so a new tool has to be added to a table or given
    // a rule before it can count as a read.
    return verdict(Risk::Write, name + QStringLiteral(" is not known to be read-only"));
}

bool isWordChar(QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_'; }

bool isRegexSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// \bNAME\s*\( over ASCII-lower-cased text.
bool findsCall(QStringView lower, QStringView name)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lower.indexOf(name, from);
        if (at < 0)
            return false;
        qsizetype j = at + name.size();
        // The character before the name must not belong to a word: "filesystem(" is no call of
        // system, "os.system (" is one. No such test is needed behind it, where just spaces and
        // then a parenthesis may follow.
        if (at == 0 || !isWordChar(lower[at - 1])) {
            while (j < lower.size() && isRegexSpace(lower[j]))
                ++j;
            if (j < lower.size() && lower[j] == u'(')
                return true;
        }
        // Moves on by one, so a name without a parenthesis does not hide a real call later in the
        // line.
        from = at + 1;
    }
}

std::optional<QString> scriptReason(QStringView line)
{
    // Works on the raw text, quoted parts included, because script code usually stands in quotes,
    // as in perl -e. Just A to Z are lowered, so each position maps to the same position and the
    // string keeps its length.
    QString lower(line.size(), Qt::Uninitialized);
    for (qsizetype k = 0; k < line.size(); ++k) {
        const QChar c = line[k];
        lower[k] = (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
    }
    if (findsCall(lower, u"system") || findsCall(lower, u"exec") || findsCall(lower, u"popen")
        || findsCall(lower, u"spawn"))
        return QStringLiteral("Runs a command from inside a script");
    return std::nullopt;
}

bool redirectTargetEnds(QStringView text, qsizetype at)
{
    // The end of the text closes the target as well. ">/dev/null;" ends there, ">/dev/nullx" names
    // another file.
    if (at >= text.size())
        return true;
    const QChar c = text[at];
    return c.isSpace() || c == u';' || c == u'|' || c == u'&' || c == u')';
}

// Drops every occurrence of `harmless` whose target ends right after it.
QString withoutHarmless(const QString& text, QStringView harmless)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (true) {
        qsizetype at = text.indexOf(harmless, from);
        // Passes over matches whose target goes on; they stay in the output, and with them their
        // >.
        while (at >= 0 && !redirectTargetEnds(text, at + harmless.size()))
            at = text.indexOf(harmless, at + 1);
        if (at < 0) {
            out.append(QStringView(text).sliced(from));
            return out;
        }
        out.append(QStringView(text).sliced(from, at - from));
        from = at + harmless.size();
    }
}

bool writesWithRedirect(QStringView line)
{
    // Saves the copy for lines without a redirect.
    if (!line.contains(u'>'))
        return false;
    QString text = line.toString();
    for (QStringView harmless : {QStringView(u"2>&1"), QStringView(u">/dev/null"), QStringView(u"> /dev/null"),
                                 QStringView(u"2>/dev/null")})
        text = withoutHarmless(text, harmless);
    // A > that is left over counts as writing. "ls >/dev/null 2>&1" loses both of its redirects
    // and stays a read, "ls > a 2>&1" keeps the first. The text is not parsed, so a > inside
    // quotes counts too.
    return text.contains(u'>');
}

ShellCommandRisk classifyLine(QStringView line, int depth)
{
    if (depth > ShellLexer::maxDepth)
        return verdict(Risk::Write, ShellLexer::tooDeepReason());
    const ShellLexed lexed = ShellLexer::lex(line, depth);
    std::optional<ShellCommandRisk> start;
    // The lexer's finding goes before the script test and supplies the reason. Either one makes
    // the line at least a write, while a destructive command in it can still take over.
    if (!lexed.firstFinding.isEmpty())
        start = verdict(Risk::Write, lexed.firstFinding);
    else if (auto reason = scriptReason(line))
        start = verdict(Risk::Write, *reason);
    ShellCommandRisk current = classifyCommands(lexed.commands, std::move(start));
    // Comes last and touches reads alone, so it does not replace the reason of a write or a
    // destructive command.
    if (current.risk == Risk::Read && writesWithRedirect(line))
        current = verdict(Risk::Write, QStringLiteral("Writes a file with >"));
    return current;
}

} // namespace

ShellCommandRisk classifyShellCommand(const QString& line) { return classifyLine(line, 0); }

QStringList splitShellCommands(const QString& line)
{
    QStringList out;
    const ShellLexed lexed = ShellLexer::lex(line);
    for (const ShellLexedCommand& c : lexed.commands)
        out.append(QStringView(line).sliced(c.begin, c.end - c.begin).trimmed().toString());
    return out;
}

std::optional<QString> substitutionReason(const QString& line)
{
    const ShellLexed lexed = ShellLexer::lex(line);
    // A substitution found by the lexer goes first, then a call such as system( in the text; none
    // when there is neither.
    if (!lexed.firstSubstitution.isEmpty())
        return lexed.firstSubstitution;
    return scriptReason(line);
}

QStringList shellWords(const QString& command)
{
    const ShellLexed lexed = ShellLexer::lex(command);
    // Gives the first command's words; later commands on the line are left out.
    return lexed.commands.isEmpty() ? QStringList() : lexed.commands.front().words;
}

ShellCommandRisk classifySimpleCommand(const QString& command)
{
    // Judges the commands by their words alone. The lexer's finding, the script test and the test
    // for > belong to classifyLine and are not applied here, so a whole line goes to
    // classifyShellCommand.
    return classifyCommands(ShellLexer::lex(command).commands, std::nullopt);
}

std::optional<ShellCommandRisk> commandArgumentRules(const QString& name, const QStringList& arguments)
{
    // The rules expect a bare name, since the path is not stripped on this way in. None means that
    // no rule fired, not that the command reads.
    return argumentRules(name, Words(arguments.constData(), size_t(arguments.size())), 0);
}

QStringList databaseClientQuery(const QString& client, const QStringList& arguments)
{
    return clientArguments(client, Words(arguments.constData(), size_t(arguments.size()))).queries;
}

} // namespace tmk

/*
 * Turns a shell line into simple commands, with their unquoted words and their positions, plus the
 * first reason the line can't be fully checked and the first substitution seen. One left-to-right
 * pass drives a stack of frames: the innermost frame decides how the next character is read, and
 * closing a frame copies its source text into the word outside it. Frames refer to commands by
 * index in one shared list, which keeps start order. Here-document delimiters wait in a queue
 * until the line feed, then their bodies go through a nested lexer whose results are merged in.
 * Nothing is executed or expanded.
 */
#include "safety/ShellLexer.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace tmk {

QString ShellLexer::dollarReason() { return QStringLiteral("Runs a command inside $(…)"); }
QString ShellLexer::backquoteReason() { return QStringLiteral("Runs a command inside backticks"); }
QString ShellLexer::processReason() { return QStringLiteral("Runs a command through process substitution"); }
QString ShellLexer::uncheckedReason() { return QStringLiteral("Uses shell syntax that can't be checked"); }
QString ShellLexer::tooDeepReason() { return QStringLiteral("Nested too deeply to check"); }

namespace {

// EscapedBackquote is the \` pair nested inside plain backticks; it needs its own kind because the
// same two characters both open and close it.
enum class FrameKind { Top, Dollar, Backquote, EscapedBackquote, Process, Param };
enum class Redirect { None, Other, HereDoc, HereDocTabs, HereString };

// Top and Param frames add no command depth: the first is the line itself, the second holds
// parameter text rather than commands.
bool opensCommands(FrameKind kind) { return kind != FrameKind::Top && kind != FrameKind::Param; }

// Words dropped when they stand unquoted in command position, so that "then rm x" yields the words
// rm and x.
const QSet<QString>& reservedWords()
{
    static const QSet<QString> words{
        QStringLiteral("!"),    QStringLiteral("{"),     QStringLiteral("}"),    QStringLiteral("if"),
        QStringLiteral("then"), QStringLiteral("elif"),  QStringLiteral("else"), QStringLiteral("fi"),
        QStringLiteral("while"), QStringLiteral("until"), QStringLiteral("do"),  QStringLiteral("done"),
    };
    return words;
}

struct Frame {
    FrameKind kind = FrameKind::Top;
    qsizetype open = 0; // where the opening `$`, backquote or `<` stands
    bool inDouble = false;
    int parens = 0; // plain ( inside $(…) and <(…)
    QString word;
    bool inWord = false;
    // Set by any quote or escape in the word. It keeps a quoted "if" from being dropped as a
    // reserved word and a quoted "2" from being read as a descriptor.
    bool quoted = false;
    qsizetype command = -1; // index into the lexer's commands
    // Anything but None means the next finished word is the redirection's target, not an argument.
    Redirect redirect = Redirect::None;
};

struct PendingHereDoc {
    QString delimiter;
    bool stripTabs = false;
};

struct Command {
    ShellLexedCommand lexed;
    // A command without words is marked here rather than erased, since open frames hold indexes
    // into the list and erasing would shift them.
    bool kept = true;
};

class Lexer {
public:
    // The lexer keeps only a view, so the text must outlive it. The bottom frame pushed here is
    // never popped.
    Lexer(QStringView text, int depth, qsizetype offset) : s(text), n(text.size()), baseDepth(depth), offset(offset)
    {
        frames.push_back(Frame{});
    }

    // Call once per lexer: the commands are moved out into the result.
    ShellLexed run()
    {
        while (i < n) {
            // Used only to pick the step. A step may push or pop frames, which can leave this
            // reference dangling.
            const Frame& f = frames.back();
            if (f.kind == FrameKind::Param)
                stepParam();
            else if (f.inDouble)
                stepDouble();
            else
                stepPlain();
        }
        finish();
        ShellLexed result;
        result.firstFinding = firstFinding;
        result.firstSubstitution = firstSubstitution;
        result.commands.reserve(qsizetype(commands.size()));
        for (Command& c : commands) {
            // Deeper commands add nothing to the verdict (already "Nested too deeply to check") and
            // would make the output quadratic in the nesting.
            if (c.kept && !c.lexed.words.isEmpty() && c.lexed.depth <= ShellLexer::maxDepth + 1)
                result.commands.append(std::move(c.lexed));
        }
        return result;
    }

private:
    QStringView s;
    qsizetype n;
    int baseDepth;
    // Added to positions so that commands from a here-document body are located in the whole line.
    // In "cat <<E", line feed, "rm x", the body starts at 8, so rm x gets begin 8 and end 12.
    qsizetype offset;
    qsizetype i = 0;
    // Counts open frames that hold commands, so ${…} raises the size of the stack but not this.
    int nest = 0;
    std::vector<Frame> frames;
    std::vector<Command> commands;
    std::vector<PendingHereDoc> hereDocs;
    QString firstFinding;
    QString firstSubstitution;

    // Reading past the end gives a null character, so look-ahead needs no bounds check.
    QChar at(qsizetype k) const { return k < n ? s[k] : QChar(); }
    Frame& top() { return frames.back(); }

    // The first reason wins; later ones are ignored.
    void note(const QString& reason)
    {
        if (firstFinding.isEmpty())
            firstFinding = reason;
    }

    // Kept apart from the first finding, because an earlier finding may be about something else,
    // such as an unchecked quote.
    void noteSubstitution(const QString& reason)
    {
        note(reason);
        if (firstSubstitution.isEmpty())
            firstSubstitution = reason;
    }

    // Creates the command at its first word or redirection. For "echo $(date)" echo is added
    // before the inner frame opens, so it comes before date in the list.
    void ensureCommand(qsizetype pos)
    {
        Frame& f = top();
        if (f.command >= 0)
            return;
        f.command = qsizetype(commands.size());
        Command c;
        c.lexed.begin = offset + pos;
        c.lexed.end = offset + pos;
        c.lexed.depth = baseDepth + nest;
        commands.push_back(std::move(c));
    }

    // The end is exclusive and moves only with characters that belong to the command, which leaves
    // trailing blanks out of the range.
    void touch(qsizetype pos)
    {
        const Frame& f = top();
        if (f.command >= 0)
            commands[size_t(f.command)].lexed.end = offset + pos + 1;
    }

    // Quotes call this before adding any text, so "" still becomes an empty argument.
    void startWord(qsizetype pos)
    {
        Frame& f = top();
        if (f.inWord)
            return;
        ensureCommand(pos);
        f.inWord = true;
        f.quoted = false;
        f.word.clear();
    }

    void addChar(QChar c, qsizetype pos)
    {
        startWord(pos);
        top().word.append(c);
        touch(pos);
    }

    // Sends the finished word to one of three places: the pending redirection, the bin if it is a
    // leading reserved word, or the command's word list.
    void endWord()
    {
        Frame& f = top();
        if (!f.inWord)
            return;
        f.inWord = false;
        if (f.redirect != Redirect::None) {
            // The delimiter is stored with its quotes already removed, which is the form the
            // closing line is compared with.
            if (f.redirect == Redirect::HereDoc || f.redirect == Redirect::HereDocTabs)
                hereDocs.push_back(PendingHereDoc{f.word, f.redirect == Redirect::HereDocTabs});
            else if (f.redirect == Redirect::HereString)
                commands[size_t(f.command)].lexed.hereStrings.append(f.word);
            f.redirect = Redirect::None;
            f.word.clear();
            return;
        }
        QStringList& words = commands[size_t(f.command)].lexed.words;
        // The word list stays empty after a drop, so several in a row go, as in "if ! grep x". The
        // command's begin still points at the first of them.
        if (words.isEmpty() && !f.quoted && reservedWords().contains(f.word)) {
            f.word.clear();
            return;
        }
        words.append(f.word);
        f.word.clear();
    }

    void endCommand()
    {
        endWord();
        Frame& f = top();
        // Without this reset, "cat > ; rm x" would take rm as the redirection's target and lose it
        // from the next command.
        f.redirect = Redirect::None;
        if (f.command >= 0 && commands[size_t(f.command)].lexed.words.isEmpty())
            commands[size_t(f.command)].kept = false;
        f.command = -1;
    }

    void push(FrameKind kind, qsizetype open)
    {
        Frame f;
        f.kind = kind;
        f.open = open;
        frames.push_back(std::move(f));
        if (opensCommands(kind))
            ++nest;
        // Counts all nested frames, ${…} included. The frame is pushed even past the limit, so
        // that its closing text still matches up.
        if (baseDepth + int(frames.size()) - 1 > ShellLexer::maxDepth)
            note(ShellLexer::tooDeepReason());
    }

    // Closes the innermost frame; `end` is just past its closing text.
    void closeFrame(qsizetype end)
    {
        // The bottom frame must stay, since the steps read the top of the stack without checking.
        if (frames.size() < 2)
            return;
        // Past the depth limit the verdict is already at least write; copying each level's text
        // into the level above would take quadratic time.
        const bool deep = frames.size() > size_t(ShellLexer::maxDepth) + 1;
        if (top().kind != FrameKind::Param)
            endCommand();
        // Both values are copied because the pop destroys the frame.
        const FrameKind kind = top().kind;
        const qsizetype open = top().open;
        frames.pop_back();
        if (opensCommands(kind))
            --nest;
        if (top().kind == FrameKind::Param)
            return; // ${…} keeps its whole text itself
        // The outer word holds the substitution as written.
        startWord(open);
        // In "echo $(date)" the frame opens at 5 and ends at 12, so the outer word gets $(date)
        // whole. Past the limit it gets just the first two characters and an ellipsis.
        if (deep) {
            top().word.append(s.sliced(open, qMin<qsizetype>(2, end - open)));
            top().word.append(QStringLiteral("…"));
        } else
            top().word.append(s.sliced(open, end - open));
        // Moves the outer command's end past the substitution; the inner characters touched only
        // the inner command.
        touch(end - 1);
    }

    // Nothing is special before the closing quote, so 'a;b' stays one word. If the quote never
    // closes, the rest of the text joins the word and the line is noted as unchecked.
    void singleQuoted()
    {
        startWord(i);
        top().quoted = true;
        const qsizetype close = s.indexOf(u'\'', i + 1);
        if (close < 0) {
            note(ShellLexer::uncheckedReason());
            top().word.append(s.sliced(i + 1));
            touch(n - 1);
            i = n;
            return;
        }
        top().word.append(s.sliced(i + 1, close - i - 1));
        touch(close);
        i = close + 1;
    }

    // $'…': escapes the classifier does not decode.
    void ansiQuoted()
    {
        startWord(i);
        top().quoted = true;
        note(ShellLexer::uncheckedReason());
        qsizetype j = i + 2;
        // A backslash skips the next character too, so \' does not end the string. A backslash as
        // the last character takes j one past the end, hence the clamp below.
        while (j < n && s[j] != u'\'')
            j += s[j] == u'\\' ? 2 : 1;
        const qsizetype stop = qMin(j, n);
        top().word.append(s.sliced(i + 2, stop - (i + 2)));
        touch(stop - 1);
        i = j < n ? j + 1 : n;
    }

    void redirection()
    {
        Frame& f = top();
        // In "2>err" the 2 belongs to the operator and must not become an argument, while in
        // "echo>f" the word is finished as usual. Only ASCII digits count.
        if (f.inWord && !f.quoted && !f.word.isEmpty()
            && std::all_of(f.word.cbegin(), f.word.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; })) {
            f.inWord = false; // a file descriptor number
            f.word.clear();
        } else {
            endWord();
        }
        // A command may begin with a redirection, as in "<in cat", and the code below and the
        // target word both need a valid command index.
        ensureCommand(i);
        Redirect kind = Redirect::Other;
        bool input = false;
        const QStringView rest = s.sliced(i);
        // Longer operators are tested first; otherwise <<< would match as << and leave a stray <.
        if (rest.startsWith(u"<<<")) {
            i += 3;
            kind = Redirect::HereString;
            input = true;
        } else if (rest.startsWith(u"<<-")) {
            i += 3;
            kind = Redirect::HereDocTabs;
            input = true;
        } else if (rest.startsWith(u"<<")) {
            i += 2;
            kind = Redirect::HereDoc;
            input = true;
        } else if (rest.startsWith(u"<>") || rest.startsWith(u"<&")) {
            i += 2;
            input = true;
        } else if (rest.startsWith(u"<")) {
            i += 1;
            input = true;
        } else if (rest.startsWith(u">>") || rest.startsWith(u">&") || rest.startsWith(u">|")) {
            // Taking >& as one operator keeps its & from ending the command: "2>&1" drops the 2,
            // then drops the 1 as the target.
            i += 2;
        } else {
            i += 1;
        }
        Frame& g = top();
        g.redirect = kind;
        if (input)
            commands[size_t(g.command)].lexed.readsInput = true;
        touch(i - 1);
    }

    void stepPlain()
    {
        const FrameKind kind = top().kind;
        const QChar c = s[i];
        switch (c.unicode()) {
        case u' ':
        case u'\t':
            endWord();
            ++i;
            return;
        case u'\r':
            // A carriage return before a line feed counts as a blank; elsewhere it is an ordinary
            // character.
            if (at(i + 1) == u'\n') {
                endWord();
                ++i;
                return;
            }
            break;
        case u'\n':
            endCommand();
            ++i;
            // Must follow endCommand, which finishes the last word and so may queue a delimiter,
            // and the step past the line feed, so that the body starts at the next line.
            readHereDocs();
            return;
        case u';':
            endCommand();
            ++i;
            return;
        case u'|':
            endCommand();
            ++i;
            // || and |& are taken as one separator.
            if (at(i) == u'|' || at(i) == u'&')
                ++i;
            return;
        case u'&':
            if (at(i + 1) == u'>') {
                endWord();
                ensureCommand(i);
                // Covers &>> and &>, which redirect rather than put the command in the background.
                i += at(i + 2) == u'>' ? 3 : 2;
                top().redirect = Redirect::Other;
                return;
            }
            if (i > 0 && (s[i - 1] == u'>' || s[i - 1] == u'<'))
                break;
            endCommand();
            ++i;
            if (at(i) == u'&')
                ++i;
            return;
        case u'(':
            endCommand();
            // Counted so that in "$( (a); b )" the first closing parenthesis ends only the inner
            // group and b is still read inside the substitution.
            if (kind == FrameKind::Dollar || kind == FrameKind::Process)
                ++top().parens;
            ++i;
            return;
        case u')':
            if ((kind == FrameKind::Dollar || kind == FrameKind::Process) && top().parens == 0) {
                closeFrame(i + 1);
            } else {
                if (top().parens > 0)
                    --top().parens;
                endCommand();
            }
            ++i;
            return;
        case u'`':
            if (kind == FrameKind::Backquote || kind == FrameKind::EscapedBackquote) {
                closeFrame(i + 1);
            } else {
                startWord(i);
                noteSubstitution(ShellLexer::backquoteReason());
                push(FrameKind::Backquote, i);
            }
            ++i;
            return;
        case u'\\':
            // A continued line vanishes without ending the word, so a word split this way is
            // joined again.
            if (at(i + 1) == u'\n') {
                i += 2;
                return;
            }
            if (at(i + 1) == u'`' && kind == FrameKind::Backquote) {
                startWord(i);
                push(FrameKind::EscapedBackquote, i);
                i += 2;
                return;
            }
            if (at(i + 1) == u'`' && kind == FrameKind::EscapedBackquote) {
                closeFrame(i + 2);
                i += 2;
                return;
            }
            // The escaped character is taken literally and marks the word as quoted. A backslash
            // at the very end has nothing to escape and is kept as text.
            if (i + 1 < n) {
                startWord(i);
                top().quoted = true;
                top().word.append(s[i + 1]);
                touch(i + 1);
                i += 2;
                return;
            }
            break;
        case u'\'':
            singleQuoted();
            return;
        case u'"':
            startWord(i);
            top().quoted = true;
            top().inDouble = true;
            touch(i);
            ++i;
            return;
        case u'$':
            if (at(i + 1) == u'(') {
                // The outer word must start before the push, while the outer frame is still on
                // top.
                startWord(i);
                noteSubstitution(ShellLexer::dollarReason());
                push(FrameKind::Dollar, i);
                i += 2;
                return;
            }
            if (at(i + 1) == u'{') {
                startWord(i);
                // Not noted as a substitution: ${…} runs nothing itself, and any command inside is
                // noted when its own frame opens.
                push(FrameKind::Param, i);
                i += 2;
                return;
            }
            if (at(i + 1) == u'\'') {
                ansiQuoted();
                return;
            }
            break;
        case u'<':
        case u'>':
            if (at(i + 1) == u'(') {
                startWord(i);
                noteSubstitution(ShellLexer::processReason());
                push(FrameKind::Process, i);
                i += 2;
                return;
            }
            redirection();
            return;
        case u'#':
            // Inside a word, as in "a#b", it is an ordinary character. The skip stops at the line
            // feed, which still has to end the command and start any here-document.
            if (!top().inWord) {
                const qsizetype eol = s.indexOf(u'\n', i);
                i = eol < 0 ? n : eol;
                return;
            }
            break;
        default:
            break;
        }
        // Cases that break out of the switch land here and are added as plain text.
        addChar(c, i);
        ++i;
    }

    // "$(" and "${" open a frame the same way in plain text and inside double quotes.
    bool openDollarFrame()
    {
        if (at(i + 1) == u'(') {
            noteSubstitution(ShellLexer::dollarReason());
            push(FrameKind::Dollar, i);
            i += 2;
            return true;
        }
        if (at(i + 1) == u'{') {
            push(FrameKind::Param, i);
            i += 2;
            return true;
        }
        return false;
    }

    void stepDouble()
    {
        const FrameKind kind = top().kind;
        const QChar c = s[i];
        switch (c.unicode()) {
        case u'"':
            top().inDouble = false;
            touch(i);
            ++i;
            return;
        case u'\\': {
            const QChar next = at(i + 1);
            if (next == u'\n') {
                i += 2;
                return;
            }
            // Only these four are unescaped inside double quotes; before others the backslash
            // stays, so "\n" gives a backslash and an n.
            if (next == u'"' || next == u'\\' || next == u'$' || next == u'`') {
                top().word.append(next);
                touch(i + 1);
                i += 2;
                return;
            }
            break;
        }
        case u'$':
            if (openDollarFrame())
                return;
            break;
        case u'`':
            if (kind == FrameKind::Backquote || kind == FrameKind::EscapedBackquote) {
                closeFrame(i + 1);
            } else {
                noteSubstitution(ShellLexer::backquoteReason());
                push(FrameKind::Backquote, i);
            }
            ++i;
            return;
        default:
            break;
        }
        top().word.append(c);
        touch(i);
        ++i;
    }

    // Inside ${…}: the text joins the outer word as written, but substitutions still run.
    void stepParam()
    {
        const QChar c = s[i];
        const bool inDouble = top().inDouble;
        switch (c.unicode()) {
        case u'}':
            // A brace inside double quotes does not close the expansion.
            if (!inDouble) {
                closeFrame(i + 1);
                ++i;
                return;
            }
            break;
        case u'\'':
            if (!inDouble) {
                const qsizetype close = s.indexOf(u'\'', i + 1);
                if (close < 0) {
                    note(ShellLexer::uncheckedReason());
                    i = n;
                } else {
                    // The quoted text is not copied here, because closeFrame takes the whole
                    // expansion from the source.
                    i = close + 1;
                }
                return;
            }
            break;
        case u'"':
            top().inDouble = !inDouble;
            ++i;
            return;
        case u'\\':
            i += 2;
            return;
        case u'$':
            if (openDollarFrame())
                return;
            break;
        case u'`':
            noteSubstitution(ShellLexer::backquoteReason());
            push(FrameKind::Backquote, i);
            ++i;
            return;
        default:
            break;
        }
        ++i;
    }

    // Called just after a line feed that ends a command: the bodies of the pending here-documents
    // follow, each up to its delimiter line.
    void readHereDocs()
    {
        if (hereDocs.empty())
            return;
        const std::vector<PendingHereDoc> pending = std::move(hereDocs);
        hereDocs.clear();
        // Bodies follow in the order of their operators: after "cat <<A <<B", the text up to A
        // comes first, then the text up to B.
        for (const PendingHereDoc& doc : pending) {
            const qsizetype bodyBegin = i;
            qsizetype bodyEnd = n;
            bool found = false;
            while (i < n) {
                qsizetype eol = s.indexOf(u'\n', i);
                if (eol < 0)
                    eol = n;
                QStringView line = s.sliced(i, eol - i);
                if (doc.stripTabs) {
                    qsizetype tabs = 0;
                    while (tabs < line.size() && line[tabs] == u'\t')
                        ++tabs;
                    // Tabs are removed just for the comparison; the body is passed on as written.
                    line = line.sliced(tabs);
                }
                // The whole line must match, so a trailing space or carriage return keeps the body
                // open.
                if (line == doc.delimiter) {
                    bodyEnd = i;
                    i = eol < n ? eol + 1 : n;
                    found = true;
                    break;
                }
                i = eol < n ? eol + 1 : n;
            }
            // With no delimiter line, the rest of the text counts as the body and is still
            // searched for commands.
            if (!found) {
                note(ShellLexer::uncheckedReason());
                bodyEnd = n;
            }
            lexBody(bodyBegin, bodyEnd);
        }
    }

    // A here-document body is judged as a command line of its own.
    void lexBody(qsizetype begin, qsizetype end)
    {
        if (end <= begin)
            return;
        const int depth = baseDepth + nest + 1;
        // Each nested body is a recursive run of the lexer, so this limit also bounds the call
        // stack. Other nesting uses the frame list and does not recurse.
        if (depth > ShellLexer::maxDepth) {
            note(ShellLexer::tooDeepReason());
            return;
        }
        // A separate lexer keeps an unclosed quote in the body from changing how the text after it
        // is read.
        Lexer body(s.sliced(begin, end - begin), depth, offset + begin);
        ShellLexed lexed = body.run();
        if (!lexed.firstFinding.isEmpty())
            note(lexed.firstFinding);
        // Copied on its own, since the body's first finding need not be its first substitution.
        if (firstSubstitution.isEmpty())
            firstSubstitution = lexed.firstSubstitution;
        for (ShellLexedCommand& c : lexed.commands)
            commands.push_back(Command{std::move(c), true});
    }

    void finish()
    {
        // Closes what is still open from the inside out, so each unfinished substitution still
        // reaches the word around it and its commands are kept.
        while (frames.size() > 1) {
            note(ShellLexer::uncheckedReason());
            closeFrame(n);
        }
        if (top().inDouble)
            note(ShellLexer::uncheckedReason());
        endCommand();
        // Checked after endCommand, because in "cat <<E" without a line feed the delimiter is
        // queued only when that last word ends.
        if (!hereDocs.empty())
            note(ShellLexer::uncheckedReason());
    }
};

} // namespace

// Pass a depth above zero for text that is itself nested, so that it counts towards the same
// limit. Positions in the result are relative to the given line.
ShellLexed ShellLexer::lex(QStringView line, int depth)
{
    Lexer lexer(line, depth, 0);
    return lexer.run();
}

} // namespace tmk

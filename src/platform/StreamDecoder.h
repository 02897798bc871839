#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace tmk {

// A stateful UTF-8 decoder for one stream: a character split across two reads comes out whole,
// and a sequence still incomplete when the stream ends becomes one U+FFFD. One per stream.
class StreamDecoder : public QStringDecoder {
public:
    StreamDecoder() : QStringDecoder(QStringDecoder::Utf8) {}

    QString decodePiece(const QByteArray& bytes) { return decode(bytes); }

    QString finish()
    {
        if (state.remainingChars == 0)
            return {};
        state.clear();
        return QString(QChar::ReplacementCharacter);
    }
};

} // namespace tmk

/*
 * Wraps a password in a copy of its first character and a fill character, then turns the result
 * into Base64 over its Windows-1252 bytes, and reverses both steps on reading. StrToBase64 and
 * Base64ToStr do the byte work through the Alphabet table and alphabetValue. EncodePassword and
 * DecodePassword only add and strip the wrap around those two.
 */
#include "station/Password.h"

#include "xlib/Codec.h"
#include "xlib/Errors.h"

namespace station {

namespace {

// Index i stands for the 6-bit value i; alphabetValue maps the 64 listed characters back to their
// index.
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return 61;      // anything else, '=' included
}

} // namespace

QString StrToBase64(const QString &text)
{
    const QByteArray bytes = xlib::toCp1252(text);
    QString out;
    // Four output characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        // n is 3 except in the last group, which may hold only 1 or 2 bytes; the bytes it lacks
        // stay zero in group.
        const int n = int(qMin<qsizetype>(3, bytes.size() - i));
        quint32 group = quint32(quint8(bytes[i])) << 16;
        if (n > 1)
            group |= quint32(quint8(bytes[i + 1])) << 8;
        if (n > 2)
            group |= quint32(quint8(bytes[i + 2]));
        out += QLatin1Char(Alphabet[(group >> 18) & 63]);
        out += QLatin1Char(Alphabet[(group >> 12) & 63]);
        // One leftover byte gives two characters and "==", two leftover bytes give three
        // characters and "=".
        out += n > 1 ? QLatin1Char(Alphabet[(group >> 6) & 63]) : QLatin1Char('=');
        out += n > 2 ? QLatin1Char(Alphabet[group & 63]) : QLatin1Char('=');
    }
    return out;
}

QString Base64ToStr(const QString &text)
{
    if (text.size() <= 3 || text.size() % 4 != 0)
        throw xlib::Error(QStringLiteral("Base64ToStr: illegal input length!"));
    int pad = 0;
    // Only trailing '=' are counted, scanning back from the end: "QQ==" gives pad 2.
    for (qsizetype i = text.size() - 1; i >= 0 && text.at(i) == QLatin1Char('='); --i)
        ++pad;
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        const quint32 group = quint32(alphabetValue(text.at(i))) << 18
                              | quint32(alphabetValue(text.at(i + 1))) << 12
                              | quint32(alphabetValue(text.at(i + 2))) << 6
                              | quint32(alphabetValue(text.at(i + 3)));
        bytes.append(char((group >> 16) & 0xFF));
        bytes.append(char((group >> 8) & 0xFF));
        bytes.append(char(group & 0xFF));
    }
    // For "QQ==" each '=' counts as 61, so the group is 0x410F7D and yields 0x41 0x0F 0x7D;
    // chopping pad bytes leaves 0x41, the text "A".
    bytes.chop(qMin<qsizetype>(pad, bytes.size()));
    return xlib::fromCp1252(bytes);
}

QString EncodePassword(const QString &password)
{
    if (password.isEmpty())
        return QString();
    const qsizetype n = password.size();
    // Six or more characters take the fifth as fill, four or five take the third, shorter ones
    // take 'K': "abc" becomes "aabcK" before encoding.
    const QChar fill = n >= 6 ? password.at(4) : n >= 4 ? password.at(2) : QLatin1Char('K');
    return StrToBase64(password.at(0) + password + fill);
}

QString DecodePassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    const QString wrapped = Base64ToStr(stored);
    // Strips the copied first character in front and the fill behind: "aabcK" gives "abc".
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace station

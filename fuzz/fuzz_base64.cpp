// Base64 codec: no crash; the encoder is standard Base64 of the Windows-1252 bytes and the
// decoder undoes it; on any text the decoder refuses only bad lengths and agrees with a
// strict decoder on canonical text; the password wrapping undoes itself.
#include "FuzzCommon.h"
#include "station/Password.h"
#include "xlib/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The input as a stored text.
    const QString text = QString::fromLatin1(bytes);
    QString decoded;
    const bool refused = fuzz::throws<xlib::Error>([&] { decoded = station::Base64ToStr(text); });
    fuzz::check(refused == (text.size() <= 3 || text.size() % 4 != 0));
    if (!refused) {
        fuzz::check(decoded.size() <= text.size() / 4 * 3);
        const auto strict = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
        if (strict && strict.decoded.toBase64() == bytes)
            fuzz::check(decoded == xlib::fromCp1252(strict.decoded));
    }

    // The input as the bytes of a text.
    const QString plain = xlib::fromCp1252(bytes);
    const QString encoded = station::StrToBase64(plain);
    fuzz::check(encoded == QString::fromLatin1(bytes.toBase64()));
    if (!plain.isEmpty()) {
        fuzz::check(station::Base64ToStr(encoded) == plain);
        fuzz::check(station::DecodePassword(station::EncodePassword(plain)) == plain);
    }
    return 0;
}

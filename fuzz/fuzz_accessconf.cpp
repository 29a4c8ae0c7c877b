// access.conf reader: no crash; what it accepts is complete, written back as key=value lines
// it reads the same, and the token response stays below the modulus with the token's sign.
#include "FuzzCommon.h"
#include "oracle/AccessConf.h"

#include <cmath>
#include <limits>

// Each input is parsed as a whole file. A refused input ends the run at once, and only an accepted
// configuration is checked for completeness, a round trip and its responses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<oracle::AccessConf> conf = oracle::AccessConf::parse(bytes);
    if (!conf)
        return 0;
    fuzz::check(conf->isComplete());

    // The accepted values are written back as key=value lines after a comment line. Parsing that
    // text again must give all four fields unchanged, so the reader must accept its own comment
    // lines and number formats.
    const QString text = QStringLiteral("# again\npassword=%1\nmultiplier=%2\ndivisor=%3\nmodulus=%4\n")
                             .arg(conf->password).arg(conf->multiplier).arg(conf->divisor)
                             .arg(conf->modulus);
    const std::optional<oracle::AccessConf> again = oracle::AccessConf::parse(text.toUtf8());
    fuzz::check(again && again->password == conf->password && again->multiplier == conf->multiplier
                && again->divisor == conf->divisor && again->modulus == conf->modulus);

    // The tokens cover zero, both signs, a fractional value, magnitudes far beyond qint64 and the
    // two non-finite values. Infinity and NaN must give no response.
    const long double tokens[] = {0.0L, 1.0L, -1.0L, 987654321.0L, -123456789012.5L, 1e15L, 1e30L,
                                  -1e30L, std::numeric_limits<long double>::infinity(),
                                  std::numeric_limits<long double>::quiet_NaN()};
    for (long double token : tokens) {
        const std::optional<qint64> r = conf->response(token);
        if (!std::isfinite(token))
            fuzz::check(!r);
        if (!r)
            continue;
        // A response lies strictly between -modulus and modulus and, unless it is 0, has the
        // token's sign; e.g. with modulus 1000, token -1 allows -999 to 0.
        fuzz::check(*r > -qint64(conf->modulus) && *r < qint64(conf->modulus));
        fuzz::check(*r == 0 || (*r > 0) == (token > 0));
    }
    return 0;
}

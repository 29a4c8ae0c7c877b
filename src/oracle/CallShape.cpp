/*
 * Builds call shapes with ids unique in the process, matches parameter names without regard to
 * ASCII case, and maps a caller's parameter order onto a target's. Each shape takes its id from
 * one shared atomic counter. ShapeMap::resolve keeps the last mapping under the pair of ids, so a
 * pair seen again skips the name search.
 */
#include "oracle/CallShape.h"

#include <atomic>

namespace oracle {

namespace {

// Pre-increment from 0 makes the first id 1, so 0 never names a shape and ShapeMap's zeroed ids
// match nothing. The counter is atomic, so shapes made on different threads still get distinct
// ids.
quint64 nextShapeId()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

bool sameNameIgnoringCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    // Names are nearly all ASCII: those are compared here, anything else as QString does.
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t c = a[i].unicode(), d = b[i].unicode();
        if (c == d)
            continue;
        // A non-ASCII unit at the first difference hands the whole comparison to QString,
        // including the ASCII units already passed.
        if (c >= 0x80 || d >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        // Adding 32 folds 'A'..'Z' onto 'a'..'z', e.g. 'P' (0x50) becomes 'p' (0x70).
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (d >= u'A' && d <= u'Z')
            d = char16_t(d + 32);
        if (c != d)
            return false;
    }
    return true;
}

CallShape::CallShape(std::initializer_list<Spec> specs)
{
    auto d = std::make_shared<Data>();
    d->id = nextShapeId();
    d->params.reserve(qsizetype(specs.size()));
    d->dirs.reserve(qsizetype(specs.size()));
    for (const Spec &s : specs) {
        d->params.append({QString::fromUtf8(s.name), s.type, ParamValue()});
        d->dirs.append(s.dir);
    }
    m_d = std::move(d);
}

CallShape::CallShape(const ParamList &params)
{
    auto d = std::make_shared<Data>();
    d->id = nextShapeId();
    d->params.reserve(params.size());
    for (const Param &p : params)
        d->params.append({p.name, p.type, ParamValue()});
    // A shape built from a list has no directions to copy, so every parameter is In.
    d->dirs.fill(ParamDir::In, params.size());
    m_d = std::move(d);
}

int CallShape::position(QStringView name) const
{
    for (qsizetype i = 0; i < m_d->params.size(); ++i)
        if (sameNameIgnoringCase(m_d->params.at(i).name, name))
            return int(i);
    return -1;
}

int CallShape::require(QStringView name) const
{
    const int i = position(name);
    if (i < 0)
        throw ClientError(QStringLiteral("Parameteren findes ikke: %1").arg(name));
    return i;
}

bool CallShape::matches(const ParamList &params) const
{
    if (params.size() != size())
        return false;
    for (qsizetype i = 0; i < params.size(); ++i)
        if (params.at(i).name != name(i))
            return false;
    return true;
}

bool ShapeMap::resolve(const CallShape &target, const CallShape &caller)
{
    if (m_target == target.id() && m_caller == caller.id())
        return true;
    // Cleared before searching, so a failure below leaves nothing kept and the next call searches
    // again.
    m_target = m_caller = 0;
    if (caller.size() != target.size())
        return false;
    QVarLengthArray<int, 64> position(target.size(), -1);
    for (qsizetype p = 0; p < caller.size(); ++p) {
        // Blanks around a caller's name are no part of it.
        const int i = target.position(QStringView(caller.name(p)).trimmed());
        // A name the target lacks, or a second caller name that lands on a taken position (such as
        // "A" and "a"), rejects the shape. With equal sizes and each position taken at most once,
        // success fills every target position.
        if (i < 0 || position[i] >= 0)
            return false;
        position[i] = int(p);
    }
    m_position = position;
    m_target = target.id();
    m_caller = caller.id();
    return true;
}

} // namespace oracle

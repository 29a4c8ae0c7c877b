#pragma once
// A procedure call's shape: its parameters' names, types and directions, in the order they
// are sent. Names are resolved to positions once, when a shape is made or first met, so a
// call is built, bound and read back by position.
#include "oracle/Errors.h"
#include "oracle/ParamValue.h"
#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <initializer_list>
#include <memory>

namespace oracle {

enum class ParamType { Integer, Float, DateTime, String };

// In: the caller gives a value. Out: the register answers in it (sent as a null). Every
// parameter is bound in and out, so the direction only says who fills it.
enum class ParamDir { In, Out };

// One named parameter; a null value is bound as a null of its type.
struct Param {
    QString name;
    ParamType type;
    ParamValue value;
};
using ParamList = QList<Param>;

// Names match without regard to case, as the database's do.
bool sameNameIgnoringCase(QStringView a, QStringView b);

class CallShape {
public:
    struct Spec {
        const char *name;       // UTF-8
        ParamType type;
        ParamDir dir;
    };
    CallShape() : CallShape(std::initializer_list<Spec>{}) {}
    CallShape(std::initializer_list<Spec> specs);
    // The shape of a list given name by name (directions In).
    explicit CallShape(const ParamList &params);

    qsizetype size() const { return m_d->params.size(); }
    const QString &name(qsizetype i) const { return m_d->params.at(i).name; }
    ParamType type(qsizetype i) const { return m_d->params.at(i).type; }
    ParamDir direction(qsizetype i) const { return m_d->dirs.at(i); }
    // Never the same for two shapes of one process, so a backend may keep what it resolved
    // for a shape under this number.
    quint64 id() const { return m_d->id; }

    // The position of the name, case ignored; -1 when the shape has none.
    int position(QStringView name) const;
    // The same for a name the caller knows is there; ClientError when it is not.
    int require(QStringView name) const;

    // Every parameter with a null value: the list a call fills in by position.
    const ParamList &nulls() const { return m_d->params; }
    // Whether the list has this shape's names in this order (compared by text).
    bool matches(const ParamList &params) const;

private:
    struct Data {
        quint64 id = 0;
        ParamList params;
        QList<ParamDir> dirs;
    };
    std::shared_ptr<const Data> m_d;
};

// For each parameter of a target shape, where the same name stands in a caller's shape,
// resolved when a caller's shape is first met and kept while the same shape calls.
class ShapeMap {
public:
    // The caller's positions; every target name found once and no other name. Otherwise
    // false and nothing kept.
    bool resolve(const CallShape &target, const CallShape &caller);
    // After resolve: the caller's position of the target's parameter i.
    int operator[](qsizetype i) const { return m_position[i]; }

private:
    quint64 m_target = 0, m_caller = 0;
    QVarLengthArray<int, 64> m_position;
};

} // namespace oracle

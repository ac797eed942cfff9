// Date: milliseconds since 1970 UTC, shown in the local time zone.
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double msPerDay = 86400000.0;

double day(double t) {
    return std::floor(t / msPerDay);
}
double daysInYear(double y) {
    if (std::fmod(y, 4) != 0)
        return 365;
    if (std::fmod(y, 100) != 0)
        return 366;
    if (std::fmod(y, 400) != 0)
        return 365;
    return 366;
}
double dayFromYear(double y) {
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}
double yearFromTime(double t) {
    double y = std::floor(t / (msPerDay * 365.2425)) + 1970;
    while (dayFromYear(y) * msPerDay > t)
        --y;
    while (dayFromYear(y + 1) * msPerDay <= t)
        ++y;
    return y;
}
bool leap(double y) {
    return daysInYear(y) == 366;
}
const int cumDays[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                            {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
void monthDate(double t, int& month, int& date) {
    double y = yearFromTime(t);
    int d = int(day(t) - dayFromYear(y));
    int l = leap(y) ? 1 : 0;
    month = 0;
    while (month < 11 && d >= cumDays[l][month + 1])
        ++month;
    date = d - cumDays[l][month] + 1;
}
double makeDay(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date))
        return kNaN;
    double ym = year + std::floor(month / 12);
    double mn = std::fmod(month, 12);
    if (mn < 0)
        mn += 12;
    double d = dayFromYear(ym) + cumDays[leap(ym) ? 1 : 0][int(mn)];
    return d + date - 1;
}
double makeTime(double h, double m, double s, double ms) {
    return h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms;
}
double timeClip(double t) {
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15)
        return kNaN;
    return std::trunc(t);
}

// The local zone's offset from UTC at time t, in ms.
double localOffset(double t) {
    if (!std::isfinite(t))
        return 0;
    std::time_t secs = std::time_t(std::floor(t / 1000));
    // The machine is single-threaded here, so the shared buffers of localtime and gmtime are fine.
    const std::tm* lp = std::localtime(&secs);
    if (!lp)
        return 0;
    std::tm lt = *lp;
    const std::tm* gp = std::gmtime(&secs);
    if (!gp)
        return 0;
    std::tm gt = *gp;
    double l = makeDay(lt.tm_year + 1900, lt.tm_mon, lt.tm_mday) * msPerDay +
               makeTime(lt.tm_hour, lt.tm_min, lt.tm_sec, 0);
    double g = makeDay(gt.tm_year + 1900, gt.tm_mon, gt.tm_mday) * msPerDay +
               makeTime(gt.tm_hour, gt.tm_min, gt.tm_sec, 0);
    return l - g;
}
double toLocal(double t) {
    return t + localOffset(t);
}
double toUtc(double t) {
    return t - localOffset(t - localOffset(t));
}

double getT(Value thisv) {
    Object* o = thisv.asObject();
    if (!o || o->kind != Object::Kind::Date || !o->primitive.isNumber())
        return kNaN;
    return o->primitive.asNumber();
}
void setT(Value thisv, double t) {
    Object* o = thisv.asObject();
    if (o && o->kind == Object::Kind::Date)
        o->primitive = Value::number(timeClip(t));
}

double nowMs() {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

double argN(Vm& vm, CallArgs& c, size_t i, double fallback) {
    return i < c.args.size() && !c.args[i].isUndefined() ? vm.toNumber(c.args[i]) : fallback;
}

Value ctor(Vm& vm, CallArgs& c) {
    if (!c.construct) {
        Object* d = vm.heap.make<Object>(vm.protos.date, Object::Kind::Date);
        d->primitive = Value::number(nowMs());
        return vm.toStringValue(Value::object(d));
    }
    double t;
    if (c.args.empty()) {
        t = nowMs();
    } else if (c.args.size() == 1) {
        t = vm.toNumber(c.arg(0));
    } else {
        double y = vm.toNumber(c.arg(0));
        if (std::isfinite(y) && y >= 0 && y <= 99)
            y += 1900;
        double local = makeDay(y, argN(vm, c, 1, 0), argN(vm, c, 2, 1)) * msPerDay +
                       makeTime(argN(vm, c, 3, 0), argN(vm, c, 4, 0), argN(vm, c, 5, 0), argN(vm, c, 6, 0));
        t = toUtc(local);
    }
    setT(c.thisv, t);
    return c.thisv;
}

Value utc(Vm& vm, CallArgs& c) {
    if (c.args.size() < 2)
        return Value::number(kNaN);
    double y = vm.toNumber(c.arg(0));
    if (std::isfinite(y) && y >= 0 && y <= 99)
        y += 1900;
    return Value::number(
        timeClip(makeDay(y, argN(vm, c, 1, 0), argN(vm, c, 2, 1)) * msPerDay +
                 makeTime(argN(vm, c, 3, 0), argN(vm, c, 4, 0), argN(vm, c, 5, 0), argN(vm, c, 6, 0))));
}

enum Field { Year, Month, Date, Hours, Minutes, Seconds, Ms, Dow };

double field(double t, Field f) {
    if (std::isnan(t))
        return kNaN;
    int month, date;
    switch (f) {
    case Year:
        return yearFromTime(t);
    case Month:
        monthDate(t, month, date);
        return month;
    case Date:
        monthDate(t, month, date);
        return date;
    case Hours:
        return std::fmod(std::floor(t / 3600000.0), 24) +
               (std::fmod(std::floor(t / 3600000.0), 24) < 0 ? 24 : 0);
    case Minutes: {
        double m = std::fmod(std::floor(t / 60000.0), 60);
        return m < 0 ? m + 60 : m;
    }
    case Seconds: {
        double s = std::fmod(std::floor(t / 1000.0), 60);
        return s < 0 ? s + 60 : s;
    }
    case Ms: {
        double ms = std::fmod(t, 1000);
        return ms < 0 ? ms + 1000 : ms;
    }
    case Dow: {
        double d = std::fmod(day(t) + 4, 7);
        return d < 0 ? d + 7 : d;
    }
    }
    return kNaN;
}

template <Field F, bool Utc> Value getter(Vm&, CallArgs& c) {
    double t = getT(c.thisv);
    if (std::isnan(t))
        return Value::number(kNaN);
    return Value::number(field(Utc ? t : toLocal(t), F));
}

Value getYear(Vm&, CallArgs& c) {
    double t = getT(c.thisv);
    return Value::number(std::isnan(t) ? kNaN : field(toLocal(t), Year) - 1900);
}

Value getTime(Vm&, CallArgs& c) {
    return Value::number(getT(c.thisv));
}

Value getTimezoneOffset(Vm&, CallArgs& c) {
    double t = getT(c.thisv);
    if (std::isnan(t))
        return Value::number(kNaN);
    return Value::number(-localOffset(t) / 60000.0);
}

Value setTime(Vm& vm, CallArgs& c) {
    setT(c.thisv, vm.toNumber(c.arg(0)));
    return Value::number(getT(c.thisv));
}

// Setters: the first field they change and how many fields the arguments cover.
template <Field F, bool Utc> Value setter(Vm& vm, CallArgs& c) {
    double t = getT(c.thisv);
    if (std::isnan(t)) {
        if (F != Year)
            return Value::number(kNaN);
        t = 0;
    }
    double lt = Utc ? t : toLocal(t);
    double v[7] = {field(lt, Year),    field(lt, Month),   field(lt, Date), field(lt, Hours),
                   field(lt, Minutes), field(lt, Seconds), field(lt, Ms)};
    int maxArgs = F == Year      ? 3
                  : F == Month   ? 2
                  : F == Date    ? 1
                  : F == Hours   ? 4
                  : F == Minutes ? 3
                  : F == Seconds ? 2
                                 : 1;
    if (c.args.empty())
        return Value::number(kNaN);
    for (int i = 0; i < maxArgs && size_t(i) < c.args.size(); ++i)
        v[F + i] = vm.toNumber(c.args[size_t(i)]);
    double nt = makeDay(v[0], v[1], v[2]) * msPerDay + makeTime(v[3], v[4], v[5], v[6]);
    setT(c.thisv, Utc ? nt : toUtc(nt));
    return Value::number(getT(c.thisv));
}

Value setYear(Vm& vm, CallArgs& c) {
    double y = vm.toNumber(c.arg(0));
    if (std::isfinite(y) && y >= 0 && y <= 99)
        y += 1900;
    Value args[] = {Value::number(y)};
    CallArgs c2{c.thisv, args, c.callee, false};
    return setter<Year, false>(vm, c2);
}

Value toString(Vm& vm, CallArgs& c) {
    double t = getT(c.thisv);
    if (std::isnan(t))
        return vm.str("Invalid Date");
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    double lt = toLocal(t);
    int off = int(localOffset(t) / 60000.0);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%c%02d%02d %d", days[int(field(lt, Dow))],
                  months[int(field(lt, Month))], int(field(lt, Date)), int(field(lt, Hours)),
                  int(field(lt, Minutes)), int(field(lt, Seconds)), off < 0 ? '-' : '+', std::abs(off) / 60,
                  std::abs(off) % 60, int(field(lt, Year)));
    return vm.str(buf);
}

Value valueOf(Vm&, CallArgs& c) {
    return Value::number(getT(c.thisv));
}

} // namespace

void installDate(Vm& vm) {
    Object* proto = vm.newObject();
    vm.protos.date = proto;
    Function* f = vm.defineClass("Date", ctor, proto, Object::Kind::Date);
    vm.method(f, "UTC", utc);
    struct {
        const char* name;
        NativeFn fn;
    } fns[] = {{"getFullYear", getter<Year, false>},
               {"getMonth", getter<Month, false>},
               {"getDate", getter<Date, false>},
               {"getDay", getter<Dow, false>},
               {"getHours", getter<Hours, false>},
               {"getMinutes", getter<Minutes, false>},
               {"getSeconds", getter<Seconds, false>},
               {"getMilliseconds", getter<Ms, false>},
               {"getUTCFullYear", getter<Year, true>},
               {"getUTCMonth", getter<Month, true>},
               {"getUTCDate", getter<Date, true>},
               {"getUTCDay", getter<Dow, true>},
               {"getUTCHours", getter<Hours, true>},
               {"getUTCMinutes", getter<Minutes, true>},
               {"getUTCSeconds", getter<Seconds, true>},
               {"getUTCMilliseconds", getter<Ms, true>},
               {"getYear", getYear},
               {"getTime", getTime},
               {"getTimezoneOffset", getTimezoneOffset},
               {"setTime", setTime},
               {"setFullYear", setter<Year, false>},
               {"setMonth", setter<Month, false>},
               {"setDate", setter<Date, false>},
               {"setHours", setter<Hours, false>},
               {"setMinutes", setter<Minutes, false>},
               {"setSeconds", setter<Seconds, false>},
               {"setMilliseconds", setter<Ms, false>},
               {"setUTCFullYear", setter<Year, true>},
               {"setUTCMonth", setter<Month, true>},
               {"setUTCDate", setter<Date, true>},
               {"setUTCHours", setter<Hours, true>},
               {"setUTCMinutes", setter<Minutes, true>},
               {"setUTCSeconds", setter<Seconds, true>},
               {"setUTCMilliseconds", setter<Ms, true>},
               {"setYear", setYear},
               {"toString", toString},
               {"valueOf", valueOf}};
    for (auto& m : fns)
        vm.method(proto, m.name, m.fn);
}

} // namespace vexlo::swf::avm1

// Math.
#include <cmath>
#include <limits>
#include <random>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

double arg(Vm& vm, CallArgs& c, size_t i) {
    return i < c.args.size() ? vm.toNumber(c.args[i]) : std::numeric_limits<double>::quiet_NaN();
}

#define VEXLO_MATH1(name, expr)                                                                              \
    Value name(Vm& vm, CallArgs& c) {                                                                        \
        if (c.args.empty())                                                                                  \
            return Value::number(std::numeric_limits<double>::quiet_NaN());                                  \
        double x = arg(vm, c, 0);                                                                            \
        return Value::number(expr);                                                                          \
    }

VEXLO_MATH1(mAbs, std::fabs(x))
VEXLO_MATH1(mAcos, std::acos(x))
VEXLO_MATH1(mAsin, std::asin(x))
VEXLO_MATH1(mAtan, std::atan(x))
VEXLO_MATH1(mCeil, std::ceil(x))
VEXLO_MATH1(mCos, std::cos(x))
VEXLO_MATH1(mExp, std::exp(x))
VEXLO_MATH1(mFloor, std::floor(x))
VEXLO_MATH1(mLog, std::log(x))
VEXLO_MATH1(mSin, std::sin(x))
VEXLO_MATH1(mSqrt, std::sqrt(x))
VEXLO_MATH1(mTan, std::tan(x))
VEXLO_MATH1(mRound, std::floor(x + 0.5))
#undef VEXLO_MATH1

Value mAtan2(Vm& vm, CallArgs& c) {
    if (c.args.size() < 2)
        return Value::number(std::numeric_limits<double>::quiet_NaN());
    return Value::number(std::atan2(arg(vm, c, 0), arg(vm, c, 1)));
}

Value mPow(Vm& vm, CallArgs& c) {
    if (c.args.size() < 2)
        return Value::number(std::numeric_limits<double>::quiet_NaN());
    return Value::number(std::pow(arg(vm, c, 0), arg(vm, c, 1)));
}

Value mMax(Vm& vm, CallArgs& c) {
    if (c.args.empty())
        return Value::number(-std::numeric_limits<double>::infinity());
    double a = arg(vm, c, 0),
           b = c.args.size() > 1 ? arg(vm, c, 1) : std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(a) || std::isnan(b))
        return Value::number(std::numeric_limits<double>::quiet_NaN());
    return Value::number(a > b ? a : b);
}

Value mMin(Vm& vm, CallArgs& c) {
    if (c.args.empty())
        return Value::number(std::numeric_limits<double>::infinity());
    double a = arg(vm, c, 0),
           b = c.args.size() > 1 ? arg(vm, c, 1) : std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(a) || std::isnan(b))
        return Value::number(std::numeric_limits<double>::quiet_NaN());
    return Value::number(a < b ? a : b);
}

Value mRandom(Vm&, CallArgs&) {
    static std::mt19937_64 rng(0x5eed);
    return Value::number(double(rng() >> 11) / 9007199254740992.0);
}

} // namespace

void installMath(Vm& vm) {
    Object* m = vm.newObject();
    vm.global->put("Math", Value::object(m), DontEnum);
    struct {
        const char* name;
        NativeFn fn;
    } fns[] = {{"abs", mAbs},   {"acos", mAcos}, {"asin", mAsin}, {"atan", mAtan},     {"atan2", mAtan2},
               {"ceil", mCeil}, {"cos", mCos},   {"exp", mExp},   {"floor", mFloor},   {"log", mLog},
               {"max", mMax},   {"min", mMin},   {"pow", mPow},   {"random", mRandom}, {"round", mRound},
               {"sin", mSin},   {"sqrt", mSqrt}, {"tan", mTan}};
    for (auto& f : fns)
        vm.method(m, f.name, f.fn);
    const uint16_t fixed = DontEnum | DontDelete | ReadOnly;
    m->put("E", Value::number(2.718281828459045), fixed);
    m->put("LN10", Value::number(2.302585092994046), fixed);
    m->put("LN2", Value::number(0.6931471805599453), fixed);
    m->put("LOG10E", Value::number(0.4342944819032518), fixed);
    m->put("LOG2E", Value::number(1.442695040888963387), fixed);
    m->put("PI", Value::number(3.141592653589793), fixed);
    m->put("SQRT1_2", Value::number(0.7071067811865476), fixed);
    m->put("SQRT2", Value::number(1.4142135623730951), fixed);
}

} // namespace vexlo::swf::avm1

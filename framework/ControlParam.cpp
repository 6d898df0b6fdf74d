// ControlParam.cpp - parameter records, built-in scales and display functions,
// and the parameter-list reader.
#include "ControlParam.h"

#include <cmath>
#include <cstdio>

namespace {

// Both ends are clamped before rounding, so an infinite or huge x never reaches the cast. With top
// 1000, 499.6 becomes 500, -3 becomes 0 and 1e12 becomes 1000.
int32_t roundToState(double x, int32_t top)
{
    // NaN makes both comparisons below false, so without this test it would reach lround.
    if (!(x == x)) // NaN
        return 0;
    if (x <= 0.0)
        return 0;
    if (x >= top)
        return top;
    return static_cast<int32_t>(std::lround(x));
}

void displayFixed(double v, int decimals, std::string& text)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    // "-0.0" reads as a fault on a panel; a value that rounds to zero is "0.0".
    bool allZero = true;
    // Searches for a digit from 1 to 9: -0.04 at one decimal prints "-0.0" and loses its sign,
    // while -0.06 prints "-0.1" and keeps it.
    for (const char* p = buf; *p; ++p)
        if (*p >= '1' && *p <= '9')
            allZero = false;
    text = (allZero && buf[0] == '-') ? buf + 1 : buf;
}

} // namespace

void sCONTROL_PARAM::TabulateStates()
{
    realOfState.clear();
    // Remembers which function filled the table, so that its readers ignore the table once
    // stateToReal is replaced.
    realOfStateFrom = stateToReal;
    if (!stateToReal)
        return;
    const int32_t n = NumStates();
    realOfState.resize(n > 0 ? static_cast<size_t>(n) : 0);
    for (int32_t s = 0; s < n; ++s)
        realOfState[static_cast<size_t>(s)] = stateToReal(s, scale);
}

// On a linear scale from -10 to 10 a directly set 0.005 maps to state 500 and is kept, although
// state 500 itself stands for 0. Once the state moves to 501 the value is recomputed as 0.02.
double sCONTROL_PARAM::UpdateRealWorldFromStateSlow(EPluginSetup setup)
{
    if (flags.Test(kParamFlagKeepRealWorld) &&
        (!stateToReal || RealWorldToState(realWorld[setup]) == state[setup]))
        return realWorld[setup];
    if (stateToReal)
        realWorld[setup] = StateToRealWorld(state[setup]);
    return realWorld[setup];
}

// The state is rounded and clamped, but the real-world value is not snapped back to it. Without a
// reverse function the state stays as it was.
int32_t sCONTROL_PARAM::UpdateStateFromRealWorld(EPluginSetup setup)
{
    if (realToState)
        state[setup] = ClampState(realToState(realWorld[setup], scale));
    return state[setup];
}

// Both setups share the one valueString, so it holds the text of whichever setup was passed last.
void sCONTROL_PARAM::UpdateValueString(EPluginSetup setup)
{
    if (display)
        display(state[setup], realWorld[setup], valueString);
}

// Calls the scale itself when the table is empty, made with another function or has no entry for
// s. The state is not clamped here: 1200 on a linear scale from 0 to 10 gives 12.
double sCONTROL_PARAM::StateToRealWorld(int32_t s) const
{
    if (s >= 0 && static_cast<size_t>(s) < realOfState.size() && realOfStateFrom == stateToReal)
        return realOfState[static_cast<size_t>(s)];
    return stateToReal ? stateToReal(s, scale) : 0.0;
}

int32_t sCONTROL_PARAM::RealWorldToState(double v) const
{
    return realToState ? ClampState(realToState(v, scale)) : 0;
}

// Formats a state without storing anything in the record; with no display function the caller's
// text is left untouched.
void sCONTROL_PARAM::TranslateValueString(int32_t s, std::string& text) const
{
    if (display)
        display(s, StateToRealWorld(s), text);
}

double LinearStateToReal(int32_t s, const sSCALE_INFO& sc)
{
    // From -10 to 10, state 750 gives -10 + 20 * 750 / 1000 = 5.
    return sc.minimum + (sc.maximum - sc.minimum) * s / 1000.0;
}

int32_t LinearRealToState(double v, const sSCALE_INFO& sc)
{
    double span = sc.maximum - sc.minimum;
    // A zero span would divide by zero, so it answers state 0.
    return span == 0.0 ? 0 : roundToState((v - sc.minimum) / span * 1000.0, 1000);
}

// Equal steps of state multiply the value by equal ratios: from 20 to 20000, state 500 gives 20 *
// 1000^0.5, about 632.5. The minimum must not be zero, which readScale ensures for records built
// from a list.
double LogStateToReal(int32_t s, const sSCALE_INFO& sc)
{
    return sc.minimum * std::pow(sc.maximum / sc.minimum, s / 1000.0);
}

int32_t LogRealToState(double v, const sSCALE_INFO& sc)
{
    // The negated test also catches NaN; zero and negative values have no logarithm and go to the
    // lowest state.
    if (!(v > 0.0))
        return 0;
    double span = std::log(sc.maximum / sc.minimum);
    return span == 0.0 ? 0 : roundToState(std::log(v / sc.minimum) / span * 1000.0, 1000);
}

double ToggleStateToReal(int32_t s, const sSCALE_INFO& sc)
{
    return sc.minimum + s;
}

int32_t ToggleRealToState(double v, const sSCALE_INFO& sc)
{
    // With minimum 1 and three states, 2.6 lies 1.6 above the minimum and rounds to state 2, the
    // top one.
    return roundToState(v - sc.minimum, static_cast<int32_t>(sc.numStates) - 1);
}

void DisplayFloat0(int32_t, double v, std::string& text) { displayFixed(v, 0, text); }
void DisplayFloat1(int32_t, double v, std::string& text) { displayFixed(v, 1, text); }
void DisplayFloat2(int32_t, double v, std::string& text) { displayFixed(v, 2, text); }

void DisplayOnOff(int32_t, double v, std::string& text)
{
    // Truncation means that 0.9 and -0.5 both read "Off"; the magnitude must reach 1 for "On".
    text = std::trunc(v) != 0.0 ? "On" : "Off";
}

void DisplayVuHold(int32_t, double v, std::string& text)
{
    // Written as a negation so that NaN shows as "-inf" too.
    if (!(v > -144.0))
        text = "-inf";
    else
        displayFixed(v, 1, text);
}

namespace {

struct Reader {
    std::string& error;
    std::string where;

    // The result is always false, so a caller can record the fault and leave in one return
    // statement.
    bool fail(const std::string& what)
    {
        error = where + what;
        return false;
    }

    bool number(const CXMLElement& parent, const char* child, double& v)
    {
        std::string t;
        if (!parent.GetChildText(child, t))
            return fail(std::string("missing element ") + parent.GetName() + "/" + child);
        if (!ParseXMLDouble(t, v))
            return fail(std::string(parent.GetName()) + "/" + child + " '" + t + "' is not a number");
        return true;
    }
};

const ScaleFunctionsMap& builtInScales()
{
    static const ScaleFunctionsMap m = {
        {"linear", {LinearStateToReal, LinearRealToState}},
        {"logarithmic", {LogStateToReal, LogRealToState}},
        {"toggle", {ToggleStateToReal, ToggleRealToState}},
    };
    return m;
}

const DisplayFunctionsMap& builtInDisplays()
{
    static const DisplayFunctionsMap m = {
        {"DisplayFloat0", DisplayFloat0}, {"DisplayFloat1", DisplayFloat1}, {"DisplayFloat2", DisplayFloat2},
        {"DisplayOnOff", DisplayOnOff},   {"DisplayVuHold", DisplayVuHold},
    };
    return m;
}

// Fields of p may already be filled when a later check fails; BuildControlParams then drops the
// whole record. A built-in scale wins over a plug-in scale of the same name.
bool readScale(Reader& r, const CXMLElement& scaleEl, const ScaleFunctionsMap& scales, sCONTROL_PARAM& p)
{
    double mn, mx, res;
    if (!r.number(scaleEl, "Minimum", mn) || !r.number(scaleEl, "Maximum", mx) ||
        !r.number(scaleEl, "Resolution", res))
        return false;
    std::string type;
    if (!scaleEl.GetChildText("ScaleType", type))
        return r.fail("missing element Scale/ScaleType");
    sUserScaleFunctions fn;
    auto b = builtInScales().find(type);
    if (b != builtInScales().end()) {
        fn = b->second;
    } else {
        auto c = scales.find(type);
        if (c == scales.end())
            return r.fail("unknown ScaleType '" + type + "'");
        fn = c->second;
    }
    // Must come before the division below; the negated form refuses NaN as well.
    if (!(res > 0.0))
        return r.fail("Scale/Resolution must be above 0");
    p.scaleType = type;
    p.scale.minimum = mn;
    p.scale.maximum = mx;
    p.scale.resolution = res;
    p.scale.invResolution = 1.0 / res;
    if (type == "toggle") {
        // The resolution is the number of states here, so 2 gives the states 0 and 1.
        if (res != std::floor(res) || res < 1.0 || res > 1001.0)
            return r.fail("a toggle's Resolution must be a whole number of states from 1 to 1001");
        p.type = eParamTypeToggle;
        p.scale.numStates = res;
    } else {
        if (type == "linear" && mx == mn)
            return r.fail("a linear scale needs Maximum different from Minimum");
        // The conversions divide by the minimum and by the logarithm of the ratio, so zero, mixed
        // signs and equal ends are ruled out.
        if (type == "logarithmic" && !(mn > 0.0 && mx > 0.0 && mn != mx))
            return r.fail("a logarithmic scale needs positive, different Minimum and Maximum");
        p.type = eParamTypeContinuous;
        p.scale.numStates = 1001;
    }
    p.stateToReal = fn.stateToReal;
    p.realToState = fn.realToState;
    return true;
}

// The scale is read first because the initial value is checked against its state count. Type,
// flags and functions must be in place before the table, values and text are made at the end.
bool readParameter(Reader& r, const CXMLElement& el, const ScaleFunctionsMap& scales,
                   const DisplayFunctionsMap& displays, const GraphFunctionsMap& graphs, sCONTROL_PARAM& p)
{
    if (!el.GetAttribute("Name", p.name) || p.name.empty())
        return r.fail("has no Name");
    r.where += "(" + p.name + "): ";

    if (CXMLElement sc = el.GetChild("Scale")) {
        if (!readScale(r, sc, scales, p))
            return false;
    }
    el.GetChildText("Label", p.label);
    el.GetChildText("Units", p.units);

    std::string name;
    if (el.GetChildText("DisplayFunction", name) && !name.empty()) {
        auto b = builtInDisplays().find(name);
        auto c = displays.find(name);
        if (b != builtInDisplays().end())
            p.display = b->second;
        else if (c != displays.end())
            p.display = c->second;
        else
            return r.fail("unknown DisplayFunction '" + name + "'");
    }
    if (el.GetChildText("GraphFunction", name) && !name.empty()) {
        auto c = graphs.find(name);
        if (c == graphs.end())
            return r.fail("unknown GraphFunction '" + name + "'");
        p.graphFunction = c->second;
        // A parameter that also has a scale keeps its toggle or continuous type.
        if (p.type == eParamTypeNone)
            p.type = eParamTypeGraph;
    }
    if (CXMLElement gs = el.GetChild("GraphDataSize")) {
        long n = 0;
        std::string t = TrimXMLText(gs.GetText());
        if (!ParseXMLLong(t, n) || n < 0 || n > 4096)
            return r.fail("GraphDataSize '" + t + "' is not a count from 0 to 4096");
        std::string elType = gs.GetAttribute("Type");
        if (elType != "Point")
            return r.fail("GraphDataSize Type '" + elType + "' is not \"Point\"");
        // Both setups get their own zeroed block; a count of 100 gives 800 bytes each.
        for (auto& g : p.graph)
            g.assign(static_cast<size_t>(n) * 8, 0); // a Point is two signed 32-bit numbers
    }
    if (CXMLElement fl = el.GetChild("Flags")) {
        for (const CXMLElement& f : fl.GetChildren()) {
            std::string fn = f.GetName();
            if (fn == "NotSavable")
                p.flags.Set(kParamFlagNotSavable);
            else if (fn == "KeepRealWorld")
                p.flags.Set(kParamFlagKeepRealWorld);
            else
                return r.fail("unknown flag '" + fn + "'");
        }
    }
    if (CXMLElement iv = el.GetChild("InitialValue")) {
        double v;
        std::string t = TrimXMLText(iv.GetText());
        if (!ParseXMLDouble(t, v))
            return r.fail("InitialValue '" + t + "' is not a number");
        std::string kind = iv.GetAttribute("Type");
        int32_t top = p.NumStates() - 1;
        double s;
        // With 1001 states 0.5 becomes state 500; with two states it becomes 0.5, which lround
        // below takes to 1.
        if (kind == "double")
            s = v * (top > 0 ? top : 0); // a position in the state range, 0 to 1
        else if (kind == "state")
            s = v;
        else
            return r.fail("InitialValue Type '" + kind + "' is neither \"double\" nor \"state\"");
        if (s < 0.0 || s > top || (kind == "state" && s != std::floor(s)))
            return r.fail("InitialValue " + t + " is outside the states 0.." + std::to_string(top < 0 ? 0 : top));
        p.defaultState = static_cast<int32_t>(std::lround(s));
    }
    // The table must exist before the loop, which takes the real-world values from it.
    p.TabulateStates();
    for (int setup = 0; setup < kNumSetups; ++setup) {
        p.state[setup] = p.defaultState;
        p.UpdateRealWorldFromState(static_cast<EPluginSetup>(setup));
    }
    // Room for the longest text a display function writes (the fixed-point
    // ones print into 64 bytes), so that a change on the streaming thread
    // never grows the string.
    p.valueString.reserve(64);
    p.UpdateValueString(eSetupA);
    p.refresh = 3;
    return true;
}

} // namespace

bool BuildControlParams(const CXMLElement& root, const ScaleFunctionsMap& scales,
                        const DisplayFunctionsMap& displays, const GraphFunctionsMap& graphs,
                        std::vector<sCONTROL_PARAM>& out, std::string& error)
{
    // Records are collected in a local list and moved to out only when all have been read, so a
    // caller never receives part of a list.
    out.clear();
    if (!root || root.GetName() != "Parameter_List") {
        error = "parameter list: root element is not Parameter_List";
        return false;
    }
    std::vector<sCONTROL_PARAM> params;
    for (const CXMLElement& el : root.GetChildren("Parameter")) {
        // The number in the message counts from 0 and equals the index the record would have had.
        Reader r{error, "parameter " + std::to_string(params.size()) + " "};
        sCONTROL_PARAM p;
        if (!readParameter(r, el, scales, displays, graphs, p)) {
            error = "parameter list: " + error;
            return false;
        }
        params.push_back(std::move(p));
    }
    if (params.empty()) {
        error = "parameter list: no Parameter elements";
        return false;
    }
    out = std::move(params);
    return true;
}

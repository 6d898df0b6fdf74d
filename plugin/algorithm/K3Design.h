// K3Design.h - the processor's coefficient design, meters and graph as free
// functions over plain values. The algorithm classes feed them the real-world
// parameter values of the active setup and write the results through their
// word converters. Nothing here touches the framework, so each formula can be
// tested on its own. Every function is pure: no state, no allocation (the
// display functions assign short texts), safe on any thread.
#ifndef K3_PLUGIN_ALGORITHM_DESIGN_H
#define K3_PLUGIN_ALGORITHM_DESIGN_H

#include "K3Kernel.h"
#include "ZerlaBasics.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace k3 {

// Degrees-to-radians factor the matrix design uses (deliberately this value,
// not a more exact pi/180: stored presets sound as they always did).
constexpr double kDegToRad = 0.017453292222222222;
// The shelf design rate, whatever the stream's rate.
constexpr double kShelfDesignRate = 44100.0;
// Meter range factor 20 / 30: the bar spans 30 dB.
constexpr double kMeterRangeFactor = 2.0 / 3.0;
// The meters' floor in dB (converted with ZDbToAmplitude by the algorithm).
constexpr double kMeterFloorDb = -144.0;

// Toggles are on when their real-world value, truncated toward zero, is not 0
// (NaN counts as off). Inline: every matrix design asks it four times.
inline bool toggleOn(double realWorld)
{
    return !std::isnan(realWorld) && std::trunc(realWorld) != 0.0;
}

struct MatrixInputs {
    double volumeDb = 0.0;      // PARAM_VOL, V
    double width = 1.0;         // PARAM_WIDTH, W
    double rotationDeg = 0.0;   // PARAM_ROTATION
    double asymmetryDeg = 0.0;  // PARAM_ASYMMETRY
    bool msInput = false;       // PARAM_MS_MODE
    bool invertLeft = false;    // PARAM_INV_L
    bool invertRight = false;   // PARAM_INV_R
    bool swap = false;          // PARAM_SWAP
};

// Per-setup matrix cache: gain, imaging matrix (what the graph draws) and the
// kernel matrix M0..M3.
struct MatrixDesign {
    double G = 0, A = 0, B = 0, C = 0, D = 0;
    double M[4] = {0, 0, 0, 0};
};

// The terms of the designs that follow from one parameter's value alone.
// The designs take them from these functions or, for the values the
// parameters' states give, from the tables below, which hold what these
// functions answered.
struct SinCos {
    double c = 1.0, s = 0.0;
};
double volumeGain(double volumeDb);          // 10^(V * 0.05)
SinCos rotationTerms(double rotationDeg);     // cos and sin of (45 - rho) k
struct ShuffleTerms {
    double r = 1.0, g0 = 1.0;                 // r = 1 / S, g0 = sqrt((r^2 + 1) / 2)
};
ShuffleTerms shuffleTerms(double shuffle);
double trimAmplitude(double trimDb);          // 10^(T / 20)
SinCos frequencyTerms(double frequencyHz);    // cos and sin of 2 pi F / 44100

// One term over a set of parameter values, looked up by the value's exact
// bits: a value found answers the term made for it, any other value (one set
// directly rather than through a state) answers null and is computed.
template <class T>
class TermTable {
public:
    static constexpr size_t kMaxValues = 1024; // a parameter has at most 1001 states

    void build(const double* values, size_t count, T (*term)(double))
    {
        m_Count = 0;
        m_Slot.fill(kEmpty);
        for (size_t i = 0; i < count && m_Count < kMaxValues; ++i) {
            const uint64_t key = bits(values[i]);
            size_t h = hash(key);
            while (m_Slot[h] != kEmpty && m_Entry[m_Slot[h]].key != key)
                h = (h + 1) & (kSlots - 1);
            if (m_Slot[h] != kEmpty)
                continue; // two states with one value
            m_Entry[m_Count] = Entry{key, term(values[i])};
            m_Slot[h] = static_cast<uint16_t>(m_Count++);
        }
    }
    const T* find(double value) const
    {
        const uint64_t key = bits(value);
        for (size_t h = hash(key);; h = (h + 1) & (kSlots - 1)) {
            const uint16_t i = m_Slot[h];
            if (i == kEmpty)
                return nullptr;
            if (m_Entry[i].key == key)
                return &m_Entry[i].term;
        }
    }
    size_t size() const { return m_Count; }

private:
    static constexpr size_t kSlots = 2 * kMaxValues; // never more than half full
    static constexpr uint16_t kEmpty = 0xFFFF;
    static uint64_t bits(double v)
    {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    static size_t hash(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 53); }
    static_assert(kSlots == size_t(1) << 11, "the hash answers 11 bits");

    // A value's bits beside its term: a hit reads one more line.
    struct Entry {
        uint64_t key = 0;
        T term{};
    };
    std::array<uint16_t, kSlots> m_Slot{};
    std::array<Entry, kMaxValues> m_Entry{};
    size_t m_Count = 0;
};

// The single-value terms over every state of their parameters. Made once,
// then only read: designs on any thread use them without a lock.
struct DesignTables {
    // The real-world values of every state of one parameter.
    struct Values {
        const double* v = nullptr;
        size_t count = 0;
    };
    void build(Values volume, Values rotation, Values shuffle, Values frequency, Values trim);

    TermTable<double> volume;      // volumeGain
    TermTable<SinCos> rotation;    // rotationTerms
    TermTable<ShuffleTerms> shuffle;
    TermTable<SinCos> frequency;   // frequencyTerms
    TermTable<double> trim;        // trimAmplitude
};

// The process's tables, made from the first values offered (every component
// reads the same parameter list; later offers change nothing) and kept until
// the process ends; designTables() is null until then. [any thread]
void offerDesignTables(DesignTables::Values volume, DesignTables::Values rotation, DesignTables::Values shuffle,
                       DesignTables::Values frequency, DesignTables::Values trim);
const DesignTables* designTables();

// matrixScale: 0.125 for the shuffler components, 1.0 for the imager.
// imager: true for the component without shelves (its kernel matrix is folded
// from A..D with f = 0.5 natively, 0.25 on a DSP card). The four-argument
// form reads the process's tables; `tables` null computes every term.
MatrixDesign designMatrix(const MatrixInputs& in, double matrixScale, bool imager, bool native);
MatrixDesign designMatrix(const MatrixInputs& in, double matrixScale, bool imager, bool native,
                          const DesignTables* tables);

// Meter projection (p, q): (0.5, 0.5) measures mid/side, (0, 1) left/right.
struct MeterMode {
    double p = 0.0, q = 1.0;
};
MeterMode designMeterMode(bool midSide);

// One first-order shelf H(z) = (b0 + b1 z^-1) / (1 + a1 z^-1).
struct Shelf {
    double b0 = 1, b1 = 0, a1 = 0;
};
struct ShelfPair {
    Shelf a, b; // A path (mid with neutral matrix), B path (side)
};
// shuffle S (1..3), frequency F in Hz, bass trim T in dB; the tables as for
// designMatrix.
ShelfPair designShelves(double shuffle, double frequencyHz, double trimDb);
ShelfPair designShelves(double shuffle, double frequencyHz, double trimDb, const DesignTables* tables);

// The K348 combined block (K3Kernel.h: the words from K348_COEF_BLOCK on;
// the check word before them is not a design value); out[i] holds word
// K348_COEF_BLOCK + i.
void designK348Block(const MatrixDesign& m, const ShelfPair& s, double out[K348_BLOCK_WORDS]);

// The K348 state seeds: seed <- seed * 0xB504F3 + 1 (mod 2^32); returns the
// new seed, one call per seeded state word.
uint32_t k348NextSeed(uint32_t& seed);

// WidthScale: the custom scale of PARAM_WIDTH. The three-argument form takes
// the reciprocal of the resolution as the scale information stores it; the
// two-argument form computes it. widthRealToState ignores the scale
// information and limits its answer to the state range 0..1000.
double widthStateToReal(int32_t state, double resolution);
double widthStateToReal(int32_t state, double resolution, double reciprocal);
int32_t widthRealToState(double realWorld);

// Display functions of the plug-in: "DisplayInv", "DisplayVuMode", "DisplayMSMode".
void displayInv(int32_t state, double realWorld, std::string& text);
void displayVuMode(int32_t state, double realWorld, std::string& text);
void displayMSMode(int32_t state, double realWorld, std::string& text);

// Meter bar position 0..1000 for -30..0 dB, from a displayed linear level;
// meterFloor is the linear floor (10^(-144/20)).
int32_t meterState(double shownLevel, double meterFloor);
// The same level in dB, 20 log10(max(floor, shown)): what the held peak
// compares against.
double meterLevelDb(double shownLevel, double meterFloor);

// Stereo-graph points: five (horizontal, vertical) pairs in the 1001 x 1001
// square, from the imaging matrix and g = 0.5 / matrix scale: origin, left
// vector, right vector, origin, centre vector. Coordinates are 16-bit values
// stored sign-extended.
struct GraphPoint {
    int32_t h = 0, v = 0;
};
void graphPoints(double A, double B, double C, double D, double g, GraphPoint out[5]);

} // namespace k3

#endif // K3_PLUGIN_ALGORITHM_DESIGN_H

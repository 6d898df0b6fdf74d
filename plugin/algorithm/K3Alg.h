// K3Alg.h - the four algorithm classes of the processor: cK3_ALG (shuffler,
// NIDS) and, derived from it, cK3NoShuf_ALG (imager, NSHS), cK3MS_ALG (fixed
// M/S matrix, MSXS) and cK348_ALG (shuffler folded into one block for a DSP
// card, K348). They turn parameter changes into coefficient words through
// the free design functions of K3Design.h and refresh the meters and graph.
//
// Threads: every hook runs under the framework's parameter lock, on the
// thread that delivered the change (ui, automation, persistence) or the ui
// thread's display refresh, except envelope changes, which come from the
// streaming thread under the transfer lock alone. The Design...FromSnapshot
// hooks run outside the transfer lock and read only their arguments and
// constants; none touches the kernel's live blocks directly.
#ifndef K3_PLUGIN_ALGORITHM_K3ALG_H
#define K3_PLUGIN_ALGORITHM_K3ALG_H

#include "Algorithm.h"
#include "K3Design.h"
#include "K3Kernel.h"
#include "K3Params.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

// Host process codes the registry hands to the factory.
inline constexpr uint32_t kHostNative = k3::fourCC("pcDX");
inline constexpr uint32_t kHostDSP = k3::fourCC("pcDS");
inline constexpr uint32_t kHostNativeOffline = k3::fourCC("ofDX");
inline constexpr uint32_t kHostNativeRealtime = k3::fourCC("rtDX");
inline constexpr uint32_t kHostHTDM = k3::fourCC("htDX");

namespace k3 {

enum class ComponentKind : int16_t {
    Shuffler = 0, // NIDS
    Imager = 1,   // NSHS: no shelves
    MsMatrix = 2, // MSXS
    K348 = 3,     // the shuffler folded for a DSP card
};

// Which coefficient group a parameter feeds: Matrix, Shelves and MeterMode
// are rewritten when it changes, Meters resets the meters, None does neither.
enum class ParamGroup { None, Matrix, Shelves, MeterMode, Meters };

struct ParamGroupEntry {
    K3Param param;
    ParamGroup group;
};

inline constexpr ParamGroupEntry kParamGroups[] = {
    {PARAM_VOL, ParamGroup::Matrix},       {PARAM_WIDTH, ParamGroup::Matrix},
    {PARAM_SHUFFLE, ParamGroup::Shelves},  {PARAM_SF, ParamGroup::Shelves},
    {PARAM_ROTATION, ParamGroup::Matrix},  {PARAM_ASYMMETRY, ParamGroup::Matrix},
    {PARAM_GRAPH, ParamGroup::None},       {PARAM_CLIP_L, ParamGroup::Meters},
    {PARAM_OUT_VU_L, ParamGroup::Meters},  {PARAM_CLIP_R, ParamGroup::Meters},
    {PARAM_OUT_VU_R, ParamGroup::Meters},  {PARAM_QUANTIZE, ParamGroup::None},
    {PARAM_VU_MODE, ParamGroup::MeterMode}, {PARAM_SWAP, ParamGroup::Matrix},
    {PARAM_INV_L, ParamGroup::Matrix},     {PARAM_INV_R, ParamGroup::Matrix},
    {PARAM_MS_MODE, ParamGroup::Matrix},   {PARAM_BASE_TRIM, ParamGroup::Shelves},
};

constexpr bool paramGroupsInIndexOrder()
{
    for (size_t i = 0; i < std::size(kParamGroups); ++i)
        if (kParamGroups[i].param != static_cast<K3Param>(i))
            return false;
    return std::size(kParamGroups) == NUM_PARAMS;
}
static_assert(paramGroupsInIndexOrder(), "one entry per parameter, in index order");

// None for an index outside the parameters.
constexpr ParamGroup paramGroup(int param)
{
    return param >= 0 && param < NUM_PARAMS ? kParamGroups[param].group : ParamGroup::None;
}

// A design carried in the framework's opaque result, and back.
template <class T>
void putDesign(cALGORITHM::sDesignResult& r, const T& design)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(r.bytes));
    std::memcpy(r.bytes, &design, sizeof(T));
}

template <class T>
T takeDesign(const cALGORITHM::sDesignResult& r)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(r.bytes));
    T design;
    std::memcpy(&design, r.bytes, sizeof(T));
    return design;
}

// Every design of a whole image (the groups a component lacks keep their
// defaults).
struct ImageDesign {
    MatrixDesign matrix;
    ShelfPair shelves;
    MeterMode meterMode;
};

} // namespace k3

class cK3_ALG : public cALGORITHM {
public:
    explicit cK3_ALG(const ZerlaComponentInfo& info);
    ~cK3_ALG() override;

    k3::ComponentKind GetKind() const { return m_Kind; }
    double GetMatrixScale() const { return m_MatrixScale; }
    short GetMeterIdLeft() const { return m_MeterIdL; }
    short GetMeterIdRight() const { return m_MeterIdR; }
    short GetProjectionIndex() const { return m_ProjectionIndex; }
    const k3::MatrixDesign& GetMatrix(long setup) const { return m_Matrix[setup & 1]; }
    const k3::ShelfPair& GetShelves(long setup) const { return m_Shelves[setup & 1]; }
    uint32_t GetSeed() const { return m_Seed; }
    CIcon* GetBitmap(int i) const { return i >= 0 && i < 8 ? m_Bitmaps[i] : nullptr; }

    // The graph function registered as "DrawPolyLine2": the fan of the left,
    // right and centre vectors from the five points in `data`. [ui thread]
    static void DrawPolyLine2(uint32_t size, void* data, bool enabled, Rect rect, intptr_t dc);

    // Bitmap slots, in on/off pairs (off first).
    enum { kBmpInvLeft = 0, kBmpInvRight = 2, kBmpSwap = 4, kBmpPeak = 6 };

protected:
    BUFFER_HEADER* ParamChangedSelf(short param, long state) override;
    long InitCoefsSelf() override;
    BUFFER_HEADER* ResetStatesSelf() override;
    long RefreshParamSelf(short param) override;
    long WriteInitialStatesSelf(char* states) override;
    void SetBypassCoefsSelf() override;
    void CopySetupSelf(long from, long to) override;
    long PrepareScaleFunctionsMapSelf(ScaleFunctionsMap& map) override;
    long PrepareDisplayFunctionsMapSelf(DisplayFunctionsMap& map) override;
    long PrepareGraphFunctionsMapSelf(GraphFunctionsMap& map) override;
    bool ValidateParamsSelf(std::string& error) override;
    // ParamChangedSelf designs a whole coefficient group from the current values.
    long GetCoefGroupSelf(short param) const override { return static_cast<long>(k3::paramGroup(param)); }
    // A host's change of the matrix, shelves or meter mode, and a whole
    // image, designed outside the transfer lock (the groups without a
    // design answer true and do their part at the install).
    bool DesignFromSnapshotSelf(short param, const double* realWorld, sDesignResult& result) const override;
    BUFFER_HEADER* InstallDesignSelf(short param, const sDesignResult& result) override;
    bool DesignImageFromSnapshotSelf(const double* realWorld, sDesignResult& result) const override;
    void InstallImageDesignSelf(const sDesignResult& result) override;

    // Design into the active setup's caches.
    void recomputeMatrix();
    void recomputeShelves();
    // The same designs from a copy of the real-world values (one per parameter).
    k3::MatrixDesign designMatrixFrom(const double* realWorld) const;
    k3::ShelfPair designShelvesFrom(const double* realWorld) const;
    // A whole image: its designs from such a copy, and their install into the
    // active setup (InitCoefsSelf is both, from the records' own values).
    k3::ImageDesign designImage(const double* realWorld) const;
    virtual void installImage(const k3::ImageDesign& d);
    // A design made from a snapshot, taken into the active setup's cache with
    // the marks a change of that group sets (the caller writes the words).
    void takeMatrixDesign(short param, const sDesignResult& result);
    void takeShelvesDesign(short param, const sDesignResult& result);
    // The writers: store their words into the active image and, when `send`
    // and processing is active (and, except for the meter mode, not
    // bypassed), answer a transfer buffer with those words.
    BUFFER_HEADER* writeMatrix(short send);
    BUFFER_HEADER* writeShelves(short send);
    BUFFER_HEADER* writeMeterMode(short send);
    BUFFER_HEADER* writeMeterMode(short send, const k3::MeterMode& mm);
    BUFFER_HEADER* writeWords(long firstWord, const double* values, int count, short send, bool evenBypassed);

    void mark(short param);
    void resetMeterValues();  // meters to -144 dB, peaks to 0 (ballistics kept)
    void meterReset();        // the click on a meter or peak indicator
    virtual void meterUpdate(int channel);
    // Pieces of the meter update both variants share: read the level (false:
    // stopped, or no kernel pass since the last reading), run the ballistics
    // into the bar and the held peak (returns the shown level), latch the light.
    bool readMeterLevel(int channel, double& level);
    double showMeterLevel(int channel, double level);
    void latchPeak(int channel);
    void computeGraph();
    double realOf(int param) const;
    bool toggleOf(int param) const;

    k3::ComponentKind m_Kind = k3::ComponentKind::Shuffler;
    double m_MatrixScale = 0.125;
    double m_DegToRad = k3::kDegToRad;
    double m_MeterRange = 2.0 / 3.0;
    double m_MeterFloor = 0.0;
    double m_Shown[2] = {0.0, 0.0};
    double m_Release[2] = {0.0, 0.0};
    k3::MatrixDesign m_Matrix[kNumSetups];
    k3::ShelfPair m_Shelves[kNumSetups];
    uint32_t m_Seed = 0;
    CIcon* m_Bitmaps[8] = {};
    // Where the meter projection sits in the coefficient block, and the state
    // words the meters read.
    short m_ProjectionIndex = K3SH_COEF_PROJECTION;
    short m_MeterIdL = K3SH_STATE_PEAK;
    short m_MeterIdR = K3SH_STATE_PEAK + 1;
};

class cK3NoShuf_ALG : public cK3_ALG {
public:
    explicit cK3NoShuf_ALG(const ZerlaComponentInfo& info);
};

class cK3MS_ALG : public cK3_ALG {
public:
    explicit cK3MS_ALG(const ZerlaComponentInfo& info);

protected:
    BUFFER_HEADER* ParamChangedSelf(short param, long state) override;
    long InitCoefsSelf() override;
    BUFFER_HEADER* ResetStatesSelf() override;
    long RefreshParamSelf(short param) override;
    void SetBypassCoefsSelf() override;
    // No parameter reaches the fixed matrix: nothing to design.
    bool DesignFromSnapshotSelf(short param, const double* realWorld, sDesignResult& result) const override;
    BUFFER_HEADER* InstallDesignSelf(short param, const sDesignResult& result) override;
    bool DesignImageFromSnapshotSelf(const double* realWorld, sDesignResult& result) const override;
    void InstallImageDesignSelf(const sDesignResult& result) override;
};

class cK348_ALG : public cK3_ALG {
public:
    explicit cK348_ALG(const ZerlaComponentInfo& info);

protected:
    BUFFER_HEADER* ParamChangedSelf(short param, long state) override;
    // The matrix and the shelves designed outside the transfer lock; the
    // combined block, a product of the setup's matrix and shelf caches,
    // at the install.
    bool DesignFromSnapshotSelf(short param, const double* realWorld, sDesignResult& result) const override;
    BUFFER_HEADER* InstallDesignSelf(short param, const sDesignResult& result) override;
    void installImage(const k3::ImageDesign& d) override;
    long WriteInitialStatesSelf(char* states) override;
    void SetBypassCoefsSelf() override;
    void meterUpdate(int channel) override;
    BUFFER_HEADER* writeCombined(short send);
};

// The component factory up to the hand-off to the host shell: the component
// info for (component code, host process code, module), the class for the
// code, FinishCreate. Answers the algorithm (owned by the caller) and S_OK;
// null and CLASS_E_CLASSNOTAVAILABLE for a code outside the four (nothing is
// created); null and E_FAIL when the resources are missing or malformed, with
// the reason in `error` if given. `module` null means the binary holding this
// code. [host thread]
cALGORITHM* CreateK3Algorithm(uint32_t componentCode, uint32_t processCode, HMODULE module, HRESULT* result,
                              std::string* error = nullptr);

#endif // K3_PLUGIN_ALGORITHM_K3ALG_H

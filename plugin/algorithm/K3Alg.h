// K3Alg.h - the four algorithm classes of the processor: cK3_ALG (shuffler,
// NIDS) and, derived from it, cK3NoShuf_ALG (imager, NSHS), cK3MS_ALG (fixed
// M/S matrix, MSXS) and cK348_ALG (shuffler folded into one block for a DSP
// card, K348). They turn parameter changes into coefficient words through
// the free design functions of K3Design.h and refresh the meters and graph.
//
// Threads: every hook runs under the framework's parameter lock, on the
// thread that delivered the change (ui, automation, persistence) or the ui
// thread's display refresh; none touches the kernel's live blocks directly.
#ifndef K3_PLUGIN_ALGORITHM_K3ALG_H
#define K3_PLUGIN_ALGORITHM_K3ALG_H

#include "Algorithm.h"
#include "K3Design.h"
#include "K3Params.h"

#include <cstdint>

// Host process codes the registry hands to the factory.
inline constexpr uint32_t kHostNative = k3::fourCC("pcDX");
inline constexpr uint32_t kHostDSP = k3::fourCC("pcDS");
inline constexpr uint32_t kHostNativeOffline = k3::fourCC("ofDX");
inline constexpr uint32_t kHostNativeRealtime = k3::fourCC("rtDX");
inline constexpr uint32_t kHostHTDM = k3::fourCC("htDX");

class cK3_ALG : public cALGORITHM {
public:
    explicit cK3_ALG(const ZerlaComponentInfo& info);
    ~cK3_ALG() override;

    // Component kind: 0 shuffler, 1 imager (no shelves), 2 fixed M/S, 3 K348.
    int16_t GetKind() const { return m_Kind; }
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

    // Design into the active setup's caches.
    void recomputeMatrix();
    void recomputeShelves();
    // The writers: store their words into the active image and, when `send`
    // and processing is active (and, except for the meter mode, not
    // bypassed), answer a transfer buffer with those words.
    BUFFER_HEADER* writeMatrix(short send);
    BUFFER_HEADER* writeShelves(short send);
    BUFFER_HEADER* writeMeterMode(short send);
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

    int16_t m_Kind = 0;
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
    short m_ProjectionIndex = 10;
    short m_MeterIdL = 8;
    short m_MeterIdR = 9;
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
};

class cK348_ALG : public cK3_ALG {
public:
    explicit cK348_ALG(const ZerlaComponentInfo& info);

protected:
    BUFFER_HEADER* ParamChangedSelf(short param, long state) override;
    long InitCoefsSelf() override;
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

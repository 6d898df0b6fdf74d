// HostAccess.h - IK3HostAccess as the filter object answers it: thin
// forwards to the component's algorithm that copy what they read into the
// interface's plain records. A base of the shell object (cBaseAmShell); the
// most derived filter object answers QueryInterface, AddRef and Release.
#ifndef K3_PLUGIN_SHELL_HOST_ACCESS_H
#define K3_PLUGIN_SHELL_HOST_ACCESS_H

#include "IK3HostAccess.h"

#include <cstdint>

class cALGORITHM;
class CZerlaControls;

class HostAccess : public IK3HostAccess {
public:
    // algorithm: owned by the filter object, which outlives this base.
    HostAccess(cALGORITHM* algorithm, uint32_t componentCode)
        : m_Algorithm(algorithm), m_ComponentCode(componentCode)
    {
    }

    // IK3HostAccess (see IK3HostAccess.h for threads and answers)
    HRESULT GetAlgorithmName(char* name, uint32_t capacity) override;
    HRESULT GetParamCount(uint32_t* count) override;
    HRESULT GetParamInfo(uint32_t index, SK3ParamInfo* info) override;
    HRESULT GetParam(uint32_t index, SK3ParamValue* value) override;
    HRESULT GetStateValue(uint32_t index, int32_t state, double* realWorld) override;
    HRESULT SetParamState(uint32_t index, int32_t state) override;
    HRESULT RefreshDisplay() override;
    HRESULT GetMeterPeaks(SK3MeterPeak peaks[2]) override;
    HRESULT GetFieldPoints(SK3FieldPoint points[kK3FieldPoints]) override;
    HRESULT GetMediaParamIndex(uint32_t index, int32_t* mediaParam) override;
    HRESULT GetParamState(uint32_t index, int32_t* state) override;
    HRESULT SetParamStatesStreaming(const uint32_t* indexes, const int32_t* states, uint32_t count) override;
    HRESULT RefreshDisplayStreaming() override;

protected:
    ~HostAccess() = default;
    // The controls whose order numbers the media parameters; the complete
    // object (AmShell) answers its container. Null: none is automatable.
    virtual const CZerlaControls* HostControls() const { return nullptr; }

private:
    bool hasDisplay() const;

    cALGORITHM* const m_Algorithm;
    const uint32_t m_ComponentCode;
};

#endif // K3_PLUGIN_SHELL_HOST_ACCESS_H

// Shared pieces of the panel tests: a real component's algorithm, entries of
// the layout resource, and modifier states.
#ifndef K3_TESTS_PANEL_PANEL_SUPPORT_H
#define K3_TESTS_PANEL_PANEL_SUPPORT_H

#include "Controller.h"
#include "K3Alg.h"
#include "K3Params.h"
#include "Selectable.h"
#include "zrXML.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace paneltest {

inline std::unique_ptr<cALGORITHM> makeAlgorithm(uint32_t code)
{
    HRESULT hr = E_FAIL;
    std::string error;
    cALGORITHM* a = CreateK3Algorithm(code, kHostNative, nullptr, &hr, &error);
    EXPECT_EQ(hr, S_OK) << error;
    return std::unique_ptr<cALGORITHM>(a);
}

inline CXMLElement layout()
{
    std::string error;
    CXMLElement root = CXMLTreeBuilder::BuildFromResource("XGUI", 1000, nullptr, &error);
    EXPECT_TRUE(root) << error;
    return root;
}

// The layout's control entry of that name for the component `code`.
inline CXMLElement layoutEntry(const std::string& name, uint32_t code)
{
    const std::string text = ZFourCCToString(code);
    for (const CXMLElement& e : layout().GetChild("Control_List").GetChildren("cCONTROLLER"))
        if (e.GetAttribute("Name") == name && e.GetAttribute("SubComp").find(text) != std::string::npos)
            return e;
    ADD_FAILURE() << "no entry " << name << " for " << text;
    return {};
}

// Reads a layout entry into `c` as the factory does and finishes it.
template <class T>
void readEntry(T& c, const std::string& name, cALGORITHM& alg)
{
    ASSERT_TRUE(c.ReadFromXML(layoutEntry(name, alg.GetComponentCode()), &alg, nullptr, true));
    c.CopyControlRectToWindowRect();
    ASSERT_TRUE(c.FinishCreate());
}

inline CXMLElement parse(const std::string& text)
{
    std::string error;
    CXMLElement root = CXMLTreeBuilder::BuildFromString(text, &error);
    EXPECT_TRUE(root) << error;
    return root;
}

// Frees a buffer a control answered; true when there was one.
inline bool consume(cALGORITHM& alg, BUFFER_HEADER* buffer)
{
    if (!buffer)
        return false;
    alg.FreeBuffers(buffer);
    return true;
}

inline const CPCKeyBoardModifiers kNoKeys{0};
inline const CPCKeyBoardModifiers kShift{kModShift};
inline const CPCKeyBoardModifiers kCommand{kModControl};
inline const CPCKeyBoardModifiers kOption{kModAlt};

inline POINT pt(int32_t x, int32_t y)
{
    POINT p;
    p.x = x;
    p.y = y;
    return p;
}

} // namespace paneltest

#endif // K3_TESTS_PANEL_PANEL_SUPPORT_H

// com_class_factory_test.cpp - CUnknown with aggregation, the generic class
// factory's creation rules, the module's object and lock counts, task memory.
#include "com/ClassFactory.h"
#include "com/ComApi.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Runs COM objects through the class factory and checks result codes, reference counts and
// cleanup. A class object looked up in kTable calls createProbe, which obeys the shared g_creation
// and records in other globals what it was given, so a test sets the script first and reads the
// records afterwards. g_probesAlive follows the Probe objects and exposes leaks. Outer builds a
// Probe directly through createProbe to test aggregation. The last tests cover the critical
// section and task memory on their own.
constexpr CLSID CLSID_Probe = {0x11D2C5A0, 0x1234, 0x4ABC, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
constexpr IID IID_IProbe = {0x11D2C5A0, 0x1234, 0x4ABC, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08}};
constexpr IID IID_IOuterOnly = {0x11D2C5A0, 0x1234, 0x4ABC, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09}};
constexpr IID IID_INobody = {0x11D2C5A0, 0x1234, 0x4ABC, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A}};

struct IProbe : IUnknown {
    virtual int Answer() = 0;

protected:
    // Protected and non-virtual, so deleting through an IProbe pointer does not compile and
    // lifetime ends through Release.
    ~IProbe() = default;
};

int g_probesAlive = 0;

class Probe final : public CUnknown, public IProbe {
public:
    explicit Probe(IUnknown* outer) : CUnknown("Probe", outer) { ++g_probesAlive; }
    ~Probe() override { --g_probesAlive; }

    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IProbe)
            return GetInterface(static_cast<IProbe*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    int Answer() override { return 42; }
    LONG refs() const { return m_cRef; }
};

// What the creation routine under test does: the result code it writes and
// whether it returns an object.
struct Creation {
    HRESULT code;
    bool makeObject;
};
Creation g_creation{S_OK, true};
CLSID g_seenClassId{};
IUnknown* g_seenOuter = nullptr;

CUnknown* createProbe(IUnknown* outer, HRESULT* phr)
{
    // phr doubles as the way to the class ID, so the ID is read before the result is stored at the
    // same address.
    g_seenClassId = ComCreationClassId(phr);
    g_seenOuter = outer;
    *phr = g_creation.code;
    // An object can come back together with a failure code; its destruction is then left to the
    // factory.
    return g_creation.makeObject ? new Probe(outer) : nullptr;
}

const CFactoryTemplate kTable[] = {
    {u"Probe", &CLSID_Probe, createProbe, nullptr, 0x02, 0x4E494453},
};

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals outlive each test, so both are reset. GUID_NULL in g_seenClassId then means
        // that createProbe has not run.
        g_creation = {S_OK, true};
        g_seenClassId = GUID_NULL;
        ASSERT_EQ(ComGetClassObjectFromTable(kTable, 1, CLSID_Probe, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)),
                  S_OK);
    }
    void TearDown() override
    {
        if (factory)
            factory->Release();
        EXPECT_EQ(g_probesAlive, 0);
    }
    IClassFactory* factory = nullptr;
};

struct FactoryCase {
    const char* name;
    Creation creation;
    const IID* iid;
    HRESULT expected;
};

// A failure code from the routine wins whether or not an object came with it. A success code
// without an object becomes E_OUTOFMEMORY, because the caller would otherwise see success and a
// null pointer: {S_FALSE, false} is a success code, yet CreateInstance must fail.
// QueryFailsSoObjectGoes builds a Probe, fails the query for IID_INobody and must destroy it
// again.
const FactoryCase kFactoryCases[] = {
    {"Created", {S_OK, true}, &IID_IProbe, S_OK},
    {"CreatedAsIUnknown", {S_OK, true}, &IID_IUnknown, S_OK},
    {"QueryFailsSoObjectGoes", {S_OK, true}, &IID_INobody, E_NOINTERFACE},
    {"ObjectWithFailureCodeGoes", {E_ACCESSDENIED, true}, &IID_IProbe, E_ACCESSDENIED},
    {"NoObjectFailureCodeKept", {CLASS_E_CLASSNOTAVAILABLE, false}, &IID_IProbe, CLASS_E_CLASSNOTAVAILABLE},
    {"NoObjectSuccessCodeIsOutOfMemory", {S_OK, false}, &IID_IProbe, E_OUTOFMEMORY},
    {"NoObjectSFalseIsOutOfMemory", {S_FALSE, false}, &IID_IProbe, E_OUTOFMEMORY},
};

class ClassFactoryRules : public ClassFactoryTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(ClassFactoryRules, CreateInstanceFollowsTheRoutinesResult)
{
    const FactoryCase& c = GetParam();
    g_creation = c.creation;
    // Starts non-null so that a failing call has to clear it for the null check below to pass.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(nullptr, *c.iid, &out), c.expected);
    EXPECT_EQ(g_seenClassId, CLSID_Probe); // the exchange block carried the class ID
    if (SUCCEEDED(c.expected)) {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(g_probesAlive, 1);
        auto* unk = static_cast<IUnknown*>(out);
        EXPECT_EQ(unk->Release(), 0u); // the caller held the only reference
    } else {
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(g_probesAlive, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassFactoryRules, ::testing::ValuesIn(kFactoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassFactoryTest, ArgumentChecksComeBeforeTheRoutine)
{
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IProbe, nullptr), E_POINTER);
    // An aggregating outer may only ask for the inner's IUnknown.
    IUnknown* outer = reinterpret_cast<IUnknown*>(0x10);
    // The outer at 0x10 is not a real object, so the factory has to refuse on the interface ID
    // alone, without calling through it.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IProbe, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_seenClassId, GUID_NULL); // the routine was never called
}

TEST_F(ClassFactoryTest, FactoryAnswersOnlyItsTwoInterfaces)
{
    void* out = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(factory->QueryInterface(IID_IProbe, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(ClassTable, LookUpRules)
{
    void* out = reinterpret_cast<void*>(0x1);
    // The class is found here but its class object does not offer IProbe; the next call passes an
    // ID that no row has and fails in the lookup instead.
    EXPECT_EQ(ComGetClassObjectFromTable(kTable, 1, CLSID_Probe, IID_IProbe, &out), E_NOINTERFACE);
    EXPECT_EQ(ComGetClassObjectFromTable(kTable, 1, IID_IProbe, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(ComGetClassObjectFromTable(kTable, 1, CLSID_Probe, IID_IUnknown, &out), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
}

TEST(ModuleCounts, ObjectsAndLocksKeepTheModuleLoaded)
{
    // The lock count is compared with exactly 1 below, so the test needs a module with no objects
    // or locks left over.
    ASSERT_EQ(ComModuleCanUnloadNow(), S_OK);
    const LONG before = ComModuleObjectCount();

    IClassFactory* factory = nullptr;
    ASSERT_EQ(ComGetClassObjectFromTable(kTable, 1, CLSID_Probe, IID_IClassFactory,
                                         reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(ComModuleObjectCount(), before + 1); // a live class object counts
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(ComModuleObjectCount(), before);
    EXPECT_EQ(ComModuleLockCount(), 1);
    EXPECT_EQ(ComModuleCanUnloadNow(), S_FALSE);
    // The factory is gone, so the lock it took is dropped through the module, which returns the
    // remaining count.
    EXPECT_EQ(ComModuleLockServer(FALSE), 0);
    EXPECT_EQ(ComModuleCanUnloadNow(), S_OK);

    auto* probe = new Probe(nullptr);
    // A new Probe starts with a count of zero; this reference is what the release below takes back
    // to zero, destroying it.
    probe->NonDelegatingAddRef();
    EXPECT_EQ(ComModuleCanUnloadNow(), S_FALSE);
    probe->NonDelegatingRelease();
    EXPECT_EQ(ComModuleCanUnloadNow(), S_OK);
}

// An outer object that aggregates a Probe and exposes IProbe as its own.
class Outer final : public IUnknown {
public:
    Outer()
    {
        g_creation = {S_OK, true};
        CUnknown* inner = createProbe(this, &m_block.words[0]);
        // The non-delegating query gives the inner's private IUnknown and one reference on the
        // inner itself. The ordinary QueryInterface would be passed on to this outer and hand back
        // its own pointer.
        inner->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_inner));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IOuterOnly) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        if (riid == IID_IProbe)
            return m_inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override
    {
        // The count is copied because m_refs no longer exists after delete this.
        const LONG left = --m_refs;
        if (left == 0) {
            m_inner->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    LONG refs() const { return m_refs; }

private:
    ~Outer() = default;
    // Starts at 1 for the creator, unlike Probe, whose count starts at 0.
    LONG m_refs = 1;
    IUnknown* m_inner = nullptr;
    ComCreationBlock m_block{};
};

// The outer's count runs 1, 2 for probe, 3 and back to 2 for unk, the same for only, and then 1
// when probe is released. Queries on probe reach Outer::QueryInterface, which is why
// IID_IOuterOnly succeeds although Probe does not know it.
TEST(Aggregation, InnerInterfacesShowTheOutersIdentityAndCount)
{
    auto* outer = new Outer;
    EXPECT_EQ(g_seenOuter, outer);

    IProbe* probe = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_IProbe, reinterpret_cast<void**>(&probe)), S_OK);
    EXPECT_EQ(probe->Answer(), 42);
    EXPECT_EQ(outer->refs(), 2); // the inner's AddRef went to the outer

    // Through the inner interface: the outer's IUnknown and its other interfaces.
    void* unk = nullptr;
    ASSERT_EQ(probe->QueryInterface(IID_IUnknown, &unk), S_OK);
    EXPECT_EQ(unk, static_cast<IUnknown*>(outer));
    static_cast<IUnknown*>(unk)->Release();
    void* only = nullptr;
    EXPECT_EQ(probe->QueryInterface(IID_IOuterOnly, &only), S_OK);
    static_cast<IUnknown*>(only)->Release();

    EXPECT_EQ(probe->Release(), 1u);
    EXPECT_EQ(g_probesAlive, 1);
    outer->Release(); // the outer's last reference takes the inner with it
    EXPECT_EQ(g_probesAlive, 0);
}

TEST(Aggregation, StandaloneObjectIsItsOwnOwner)
{
    auto* probe = new Probe(nullptr);
    IProbe* p = nullptr;
    ASSERT_EQ(probe->NonDelegatingQueryInterface(IID_IProbe, reinterpret_cast<void**>(&p)), S_OK);
    void* unk = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, &unk), S_OK);
    EXPECT_EQ(unk, probe->NonDelegatingUnknown());
    EXPECT_EQ(unk, probe->GetOwner());
    EXPECT_EQ(probe->refs(), 2);
    static_cast<IUnknown*>(unk)->Release();
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(g_probesAlive, 0);
}

TEST(CritSec, IsRecursiveAndKnowsItsOwner)
{
    CCritSec cs;
    EXPECT_FALSE(CritCheckIn(&cs));
    {
        CAutoLock outer(&cs);
        CAutoLock again(&cs);
        EXPECT_TRUE(CritCheckIn(&cs));
        // Starts true so that only a real answer from the thread can make it false. CritCheckIn
        // must not wait for the lock, since join runs while this thread holds it.
        bool otherThreadSees = true;
        std::thread([&] { otherThreadSees = CritCheckIn(&cs); }).join();
        EXPECT_FALSE(otherThreadSees);
    }
    EXPECT_FALSE(CritCheckIn(&cs));
}

TEST(TaskMemory, AllocReallocFree)
{
    void* zero = CoTaskMemAlloc(0);
    EXPECT_NE(zero, nullptr);
    CoTaskMemFree(zero);
    auto* p = static_cast<unsigned char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    p[3] = 0xA5;
    // Grows the block and keeps its contents, which p[3], the last byte of the old four, shows;
    // the old pointer is invalid afterwards.
    p = static_cast<unsigned char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3], 0xA5);
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr); // frees
    CoTaskMemFree(nullptr);
}

} // namespace

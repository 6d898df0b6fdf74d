// Host operations design their coefficients outside the transfer lock: an
// envelope change on the streaming thread completes while a host thread is
// held in the middle of a design, and the end state is that of the two
// applied one after the other.
#include "alg_support.h"

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace algtest;
using namespace k3;

namespace {

// A component whose first design after arm() (one parameter's group or a
// whole image) waits at a gate once made.
template <class Base>
class Gated : public Base {
public:
    explicit Gated(const ZerlaComponentInfo& info) : Base(info) {}
    // Called after creation and preparation, so that the designs made there pass the gate without
    // waiting.
    void arm()
    {
        std::lock_guard<std::mutex> l(m_gate);
        m_armed = true;
    }
    // Returns false if no design reached the gate within 30 seconds, so a missing design fails the
    // test instead of hanging it.
    bool waitUntilDesigning()
    {
        std::unique_lock<std::mutex> l(m_gate);
        return m_cv.wait_for(l, std::chrono::seconds(30), [this] { return m_designing; });
    }
    // The gate stays open for good. A design that arrives after this call goes straight through,
    // so the order of the two cannot cause a deadlock.
    void open()
    {
        std::lock_guard<std::mutex> l(m_gate);
        m_open = true;
        m_cv.notify_all();
    }

protected:
    bool DesignFromSnapshotSelf(short param, const double* realWorld, cALGORITHM::sDesignResult& result) const override
    {
        // The base class finishes its design first and the thread is held afterwards, so the
        // result exists but has not yet been returned to the caller that will apply it.
        const bool made = Base::DesignFromSnapshotSelf(param, realWorld, result);
        hold();
        return made;
    }
    bool DesignImageFromSnapshotSelf(const double* realWorld, cALGORITHM::sDesignResult& result) const override
    {
        const bool made = Base::DesignImageFromSnapshotSelf(realWorld, result);
        hold();
        return made;
    }

private:
    // Stops the first design after arm() and lets all others pass. The wait releases the mutex, so
    // the streaming thread can enter here meanwhile, find the gate disarmed and leave.
    void hold() const
    {
        std::unique_lock<std::mutex> l(m_gate);
        if (!m_armed)
            return;
        // Disarmed before waiting: otherwise the streaming thread's own design would stop at the
        // gate too, and the test would mistake that for a wait on the transfer lock.
        m_armed = false;
        m_designing = true;
        m_cv.notify_all();
        m_cv.wait(l, [this] { return m_open; });
    }
    // These are mutable because the design overrides, and so hold(), are const.
    mutable std::mutex m_gate;
    mutable std::condition_variable m_cv;
    mutable bool m_armed = false;
    mutable bool m_designing = false;
    bool m_open = false;
};

// Hides the template argument of Gated behind plain functions, so one test body can drive all four
// classes. The functions keep a raw pointer into alg and are valid as long as it is not replaced.
// The shell is declared last and is therefore destroyed before the algorithm.
struct Instance {
    std::unique_ptr<cK3_ALG> alg;
    std::function<void()> arm, open;
    std::function<bool()> waitUntilDesigning;
    RunShell shell;
};

template <class Base>
void makeGated(uint32_t code, Instance& in)
{
    ZerlaComponentInfo info;
    ASSERT_TRUE(MakeComponentInfo(code, kHostNative, nullptr, info)) << info.error;
    auto* a = new Gated<Base>(info);
    // Ownership passes to the instance before anything can fail, so an early return below does not
    // leak the object.
    in.alg.reset(a);
    // Runs on the fully constructed object, where virtual calls already reach the Gated overrides.
    // The gate is not armed yet, so nothing waits.
    ASSERT_TRUE(a->FinishCreate()) << a->GetCreateError();
    in.arm = [a] { a->arm(); };
    in.open = [a] { a->open(); };
    in.waitUntilDesigning = [a] { return a->waitUntilDesigning(); };
}

void makeInstance(uint32_t code, Instance& in)
{
    if (code == kCodeK348)
        makeGated<cK348_ALG>(code, in);
    else if (code == kCodeMSXS)
        makeGated<cK3MS_ALG>(code, in);
    else if (code == kCodeNSHS)
        makeGated<cK3NoShuf_ALG>(code, in);
    else
        makeGated<cK3_ALG>(code, in);
    // A failed ASSERT in makeGated returns from that helper alone, so the outcome has to be tested
    // again before the instance is used.
    if (!in.alg || !in.alg->IsCreated())
        return;
    ASSERT_EQ(in.shell.RelocatePlugIn(nullptr, in.alg.get()), S_OK);
    in.alg->SetProcessActive(1);
    in.alg->InitAlg(true);
}

// Writes the bytes as hex in memory order after a leading space, so 0x3f becomes 3f. Comparing
// bytes tells 0.0 from -0.0, which comparing numbers would not, and a mismatch prints as readable
// text.
std::string bits(const void* p, size_t bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = " ";
    for (size_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<const unsigned char*>(p)[i];
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Everything a reader of the algorithm can see, bit for bit: both setups'
// states, values and redraw marks, both images of each, the live
// coefficient block, the texts, the undo depth and the active setup.
std::string stateOf(Instance& in)
{
    cK3_ALG& a = *in.alg;
    std::string out = "active " + std::to_string(a.GetActiveSetup()) + " undo " + std::to_string(a.GetUndoDepth());
    // Brings the texts up to date before anything is collected, so the comparison does not depend
    // on whether one of the instances had refreshed them earlier.
    for (int i = 0; i < a.GetNumParams(); ++i)
        a.RefreshValueText(static_cast<short>(i));
    const size_t wordBytes = static_cast<size_t>(a.GetDSPWordSize());
    for (long s = 0; s < kNumSetups; ++s) {
        for (int i = 0; i < a.GetNumParams(); ++i) {
            const sCONTROL_PARAM* p = a.GetParam(i);
            out += "\n" + std::to_string(s) + " " + p->name + " " + std::to_string(p->state[s]) +
                   bits(&p->realWorld[s], sizeof(double)) + " refresh " + std::to_string(p->refresh);
        }
        out += "\nimage" + bits(a.GetPointerToCoef(s, 0), wordBytes * static_cast<size_t>(a.GetCoefsNum()));
        out += "\nbypass" + bits(a.GetPointerToBypassCoef(s, 0), wordBytes * static_cast<size_t>(a.GetCoefsNum()));
    }
    // The live block is read as 4-byte words, whereas the images above use the algorithm's own
    // word size.
    out += "\nlive" + bits(in.shell.GetCoefBlock(), 4 * static_cast<size_t>(a.GetCoefsNum()));
    for (int i = 0; i < a.GetNumParams(); ++i)
        out += "\n" + a.GetParam(i)->valueString;
    return out;
}

// A whole-state text in which the two setups differ and B is active, so loading it has to restore
// both setups and the choice between them. It is made by the shuffler and loaded into K348 below.
std::string chunkWithChanges()
{
    auto a = make(kCodeNIDS);
    a->UpdateParam(PARAM_VOL, 200);
    a->UpdateParam(PARAM_SHUFFLE, 900);
    a->ToggleActiveSetup(eSetupB);
    a->UpdateParam(PARAM_WIDTH, 100);
    std::string text;
    EXPECT_TRUE(a->PreparePresetChunk(text, true));
    return text;
}

} // namespace

TEST(HostDesignOutsideTheTransferLock, EnvelopeChangesCompleteWhileAHostOperationDesigns)
{
    const std::string chunk = chunkWithChanges();
    const std::vector<int32_t> loud(NUM_PARAMS, 800);
    using Op = std::function<void(cK3_ALG&)>;
    // prepare brings both instances to the same start, op is the host operation whose design is
    // held, and change is what the streaming thread applies meanwhile.
    struct Case {
        const char* name;
        uint32_t code;
        Op prepare, op;
        cALGORITHM::sStreamChange change;
        bool streamFirst; // the operation's end state counts the change as made before it
    } cases[] = {
        {"undo, same group", kCodeNIDS,
         [](cK3_ALG& a) {
             a.UpdateParam(PARAM_VOL, 300);
             a.UpdateParam(PARAM_SF, 200);
         },
         [](cK3_ALG& a) { EXPECT_TRUE(a.Undo()); }, {PARAM_SHUFFLE, 700}, false},
        {"undo of a state load", kCodeK348,
         [&](cK3_ALG& a) {
             a.LoadStatesFromBuffer(loud.data(), NUM_PARAMS, -1);
             a.UpdateDSPCoefs(true);
         },
         [](cK3_ALG& a) { EXPECT_TRUE(a.Undo()); }, {PARAM_SHUFFLE, 100}, false},
        {"switch to a stale setup", kCodeNIDS,
         [&](cK3_ALG& a) { a.LoadStatesFromBuffer(loud.data(), NUM_PARAMS, eSetupB); },
         [](cK3_ALG& a) { EXPECT_TRUE(a.ToggleActiveSetup(eSetupB)); }, {PARAM_VOL, 100}, true},
        {"factory preset", kCodeNIDS, [](cK3_ALG&) {},
         [](cK3_ALG& a) {
             EXPECT_EQ(a.LoadFactoryPreset(1), 0);
             a.UpdateDSPCoefs(true);
         },
         {PARAM_WIDTH, 900}, false},
        {"whole-state text", kCodeK348, [](cK3_ALG&) {},
         [&](cK3_ALG& a) { EXPECT_EQ(a.SetPresetChunk(chunk.data(), chunk.size()), 0); },
         {PARAM_SF, 10}, false},
        {"state load", kCodeNSHS, [](cK3_ALG&) {},
         [&](cK3_ALG& a) {
             a.LoadStatesFromBuffer(loud.data(), NUM_PARAMS, -1);
             a.UpdateDSPCoefs(true);
         },
         {PARAM_ROTATION, 50}, false},
        {"coefficients again", kCodeNIDS, [](cK3_ALG& a) { a.UpdateParam(PARAM_SF, 600); },
         [](cK3_ALG& a) { a.UpdateDSPCoefs(true); }, {PARAM_VU_MODE, 1}, false},
        {"both setups to their defaults", kCodeNIDS, [](cK3_ALG& a) { a.UpdateParam(PARAM_VOL, 100); },
         [](cK3_ALG& a) { a.InitData(); }, {PARAM_BASE_TRIM, 30}, false},
        {"combined block, matrix beside shelves", kCodeK348, [](cK3_ALG&) {},
         [](cK3_ALG& a) { a.UpdateParam(PARAM_ROTATION, 800); }, {PARAM_SHUFFLE, 100}, false},
        {"combined block, same group", kCodeK348, [](cK3_ALG&) {},
         [](cK3_ALG& a) { a.UpdateParam(PARAM_ROTATION, 800); }, {PARAM_WIDTH, 100}, false},
        {"meter mode on the card", kCodeK348, [](cK3_ALG&) {},
         [](cK3_ALG& a) { a.UpdateParam(PARAM_VU_MODE, 1); }, {PARAM_VOL, 700}, false},
        {"fixed matrix", kCodeMSXS, [](cK3_ALG&) {}, [](cK3_ALG& a) { a.UpdateParam(PARAM_VOL, 100); },
         {PARAM_WIDTH, 700}, false},
    };
    // Each case runs on two equal instances: in one the change arrives in the middle of the held
    // design, in the other the two follow one another. Both must end in the same state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance held, turn;
        makeInstance(c.code, held);
        makeInstance(c.code, turn);
        ASSERT_TRUE(held.alg && turn.alg);
        // Prepared before arming, so the design that gets held is the one made by the operation
        // itself.
        c.prepare(*held.alg);
        c.prepare(*turn.alg);

        held.arm();
        std::thread host([&] { c.op(*held.alg); });
        // Kept as a flag rather than asserted at once, because the gate must be opened and the
        // host thread joined first.
        const bool designing = held.waitUntilDesigning();
        // Would wait for the gate if the design held the transfer lock.
        auto stream = std::async(std::launch::async,
                                 [&] { return designing ? held.alg->SetParamStatesFromStream(&c.change, 1) : -1; });
        // A change blocked behind the held design shows up as a timeout instead of hanging the
        // test for good.
        const bool streamed = stream.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        held.open();
        // Has to come before the assertions: an ASSERT returns from the test, and destroying a
        // thread that is still joinable ends the program.
        host.join();
        ASSERT_TRUE(designing) << "no design outside the transfer lock";
        ASSERT_TRUE(streamed) << "the envelope change waited for the host's design";
        EXPECT_EQ(stream.get(), 1);

        // The reference order is chosen per case, because an operation such as switching setups
        // gives a different result depending on whether the change came before or after it.
        if (c.streamFirst) {
            ASSERT_EQ(turn.alg->SetParamStatesFromStream(&c.change, 1), 1);
        }
        c.op(*turn.alg);
        if (!c.streamFirst) {
            ASSERT_EQ(turn.alg->SetParamStatesFromStream(&c.change, 1), 1);
        }
        // Compares texts, values and coefficient words bit for bit, so even a last-digit
        // difference between the two orders fails.
        EXPECT_EQ(stateOf(held), stateOf(turn));
    }
}

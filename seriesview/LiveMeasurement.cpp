/*
 * Runs live measurement from a tester device. Start launches a sampling thread whose events are
 * posted as queued calls to the UI thread and collected as notices. HandleNotices works these off
 * strictly in order, holding them back while the document is being saved or opened. Each test
 * passes through start, data and end: samples gather in m_testSamples, go to the guidance dialog,
 * and at the end are evaluated as a curve and added to the live pane. Notices from any other run
 * are ignored, and the slowest handler is recorded.
 */
#include "seriesview/LiveMeasurement.h"

#include "document/VeskDoc.h"
#include "device/Veskamon2Device.h"
#include "measurement/CurveCheck.h"
#include "measurement/ProbeId.h"
#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"
#include "streamio/IoStream.h"
#include "seriesview/GuidanceDlg.h"
#include "seriesview/LiveView.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstring>

namespace
{
// The clock starts on the first call; the function-local static is initialised once, even across
// threads.
qint64 NowNs()
{
    static QElapsedTimer clock = []
    {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}
} // namespace

CLiveMeasurement::CLiveMeasurement(CVeskDoc* doc, CGuidanceDlg* guidance, CLiveView* pane, QObject* parent)
    : QObject(parent), m_doc(doc), m_guidance(guidance), m_pane(pane)
{
}

CLiveMeasurement::~CLiveMeasurement()
{
    m_thread.Stop();
}

// An unknown variant returns a default probe id. As many bytes as the packed serial holds are
// copied from serial, so serial must provide at least that many.
SProbeId CLiveMeasurement::MakeProbeId(int variant, const uint8_t serial[8])
{
    int code = -1;
    if (variant == 1)
        code = kProbeCodeVariant1;
    else if (variant == 2)
        code = kProbeCodeVariant2;
    SProbeId probe;
    if (code < 0)
        return probe;
    SPackedSerial packed;
    std::memcpy(packed.bytes.data(), serial, packed.bytes.size());
    probe.SetKeepingUnknown(code, &packed, -1);
    return probe;
}

// Returns true at once while live. It fails with a message if the device is not this tester, has
// no open stream, or the thread does not start.
bool CLiveMeasurement::Start(Device::CVmDevice* device)
{
    if (m_live)
        return true;
    auto* tester = dynamic_cast<Device::CVeskamon2Device*>(device);
    if (!tester || !tester->GetStream() || !tester->GetStream()->IsOpen())
    {
        Platform::ShowMessageBox(Platform::LoadString(StringId::IDS_LIVE_NOT_STARTED), Platform::MB_ICONERROR);
        return false;
    }
    uint8_t serial[8] = {};
    tester->GetProbeId(serial);
    // A probe of a variant we do not know measures all the same: its readings carry the
    // empty probe id.
    const SProbeId probe = MakeProbeId(tester->GetProbeVariant(), serial);
    // The QPointer lets a notice that arrives after this object is gone be dropped instead of
    // reaching a destroyed object.
    QPointer<CLiveMeasurement> self(this);
    const bool started = m_thread.Start(
        device,
        [self](CMeasThread::NEvent event, uint32_t run, uint32_t test)
        {
            // Runs on the sampling thread: queue the notice to the UI thread.
            QMetaObject::invokeMethod(
                self.data(),
                [self, event, run, test]
                {
                    if (self)
                        self->Deliver({event, run, test});
                },
                Qt::QueuedConnection);
        });
    if (!started)
    {
        Platform::ShowMessageBox(Platform::LoadString(StringId::IDS_LIVE_NOT_STARTED), Platform::MB_ICONERROR);
        return false;
    }
    m_live = true;
    m_measuring = false;
    if (m_pane)
        m_pane->StartLiveMode(probe);
    return true;
}

void CLiveMeasurement::Deliver(const Notice& notice)
{
    m_notices.push_back(notice);
    HandleNotices();
}

void CLiveMeasurement::HandleNotices()
{
    if (m_handling)
        return; // a handler further down this thread's stack takes it when it returns
    // While the project is saved, or a file read that may replace it, nothing may change
    // it: the notices wait in their order (the thread keeps every test until it is taken)
    // and are handled after the job.
    if (m_doc && (m_doc->IsSaving() || m_doc->IsOpening()))
    {
        if (!m_waitingForSave)
        {
            m_waitingForSave = true;
            // Only one retry timer is pending at a time; it is tied to this object, so it does not
            // fire after destruction.
            QTimer::singleShot(kSaveWaitMs, this,
                               [this]
                               {
                                   m_waitingForSave = false;
                                   HandleNotices();
                               });
        }
        return;
    }
    QPointer<CLiveMeasurement> self(this);
    m_handling = true;
    while (!m_notices.empty())
    {
        const Notice next = m_notices.front();
        m_notices.pop_front();
        switch (next.event)
        {
        case CMeasThread::NEvent::start:
            OnMeasStart(next.run, next.test);
            break;
        case CMeasThread::NEvent::data:
            OnMeasData(next.run, next.test);
            break;
        case CMeasThread::NEvent::end:
            OnMeasEnd(next.run, next.test);
            break;
        case CMeasThread::NEvent::lost:
            OnMeasLost(next.run);
            break;
        }
        // After the object is destroyed, no member may be touched, so m_handling is not reset.
        if (!self)
            return; // the window went while a handler waited in an event loop
    }
    m_handling = false;
}

void CLiveMeasurement::Stop()
{
    // Notices already posted to the event loop still arrive, but they fail IsCurrent because
    // m_live is false.
    m_thread.Stop();
    // Notices still queued belong to the stopped run and are dropped.
    m_notices.clear();
    m_measuring = false;
    m_testSamples.clear();
    if (m_live && m_pane)
        m_pane->StopLiveMode();
    if (m_guidance)
        m_guidance->hide();
    m_live = false;
}

// Only the run is checked; the test is compared by the handlers themselves.
bool CLiveMeasurement::IsCurrent(uint32_t run, uint32_t) const
{
    return m_live && m_thread.IsRunning() && run == m_thread.Run();
}

void CLiveMeasurement::Timed(CMeasThread::NEvent event, qint64 startNs)
{
    const qint64 took = NowNs() - startNs;
    if (took > m_longestHandlerNs)
    {
        m_longestHandlerNs = took;
        m_longestHandlerEvent = event;
    }
}

void CLiveMeasurement::OnMeasStart(uint32_t run, uint32_t test)
{
    if (!IsCurrent(run, test))
        return;
    const qint64 start = NowNs();
    m_measuring = true;
    m_test = test;
    // Swapping with an empty vector frees the old capacity as well as the contents.
    std::vector<uint16_t>().swap(m_testSamples);
    if (m_guidance)
        m_guidance->StartMeasurement(m_pane && m_pane->IsImperialUnit());
    Timed(CMeasThread::NEvent::start, start);
}

void CLiveMeasurement::OnMeasData(uint32_t run, uint32_t test)
{
    if (!IsCurrent(run, test) || !m_measuring || test != m_test)
        return;
    const qint64 start = NowNs();
    const size_t before = m_testSamples.size();
    // New samples are appended, so only those past the old size are passed to the guidance dialog.
    if (m_thread.TakeSamples(test, m_testSamples) > 0 && m_guidance)
        for (size_t i = before; i < m_testSamples.size(); ++i)
            m_guidance->AddSample(m_testSamples[i]);
    Timed(CMeasThread::NEvent::data, start);
}

void CLiveMeasurement::OnMeasEnd(uint32_t run, uint32_t test)
{
    if (!IsCurrent(run, test) || !m_measuring || test != m_test)
        return;
    const qint64 start = NowNs();
    // Every sample of the test read so far belongs to its curve.
    const size_t before = m_testSamples.size();
    (void)m_thread.TakeSamples(test, m_testSamples, true);
    if (m_guidance)
        for (size_t i = before; i < m_testSamples.size(); ++i)
            m_guidance->AddSample(m_testSamples[i]);
    CCurveCheck check;
    check.SetCurve(m_testSamples);
    float depth = 0.0f;
    float value = 0.0f;
    int code = check.Evaluate(depth, value);
    int mark = check.TakeMarkIndex();
    // With warnings disabled, suspected clamping and vibration count as accepted and their mark is
    // dropped.
    if (m_doc && !m_doc->IsWarningEnabled() && (code == CURVE_CLAMP_SUSPECTED || code == CURVE_VIBRATION))
    {
        code = CURVE_ACCEPTED;
        mark = -1;
    }
    if (m_guidance)
        m_guidance->FinishMeasurement(code, mark);
    m_measuring = false;
    if (m_pane)
        m_pane->AddMeasurement(m_testSamples, depth, value, code);
    Timed(CMeasThread::NEvent::end, start);
}

void CLiveMeasurement::OnMeasLost(uint32_t run)
{
    // A registered link-lost handler takes over; otherwise the measurement stops here.
    if (!IsCurrent(run, 0))
        return;
    Platform::ShowMessageBox(Platform::LoadString(StringId::IDS_LIVE_LINK_LOST), Platform::MB_ICONERROR);
    if (m_linkLost)
        m_linkLost();
    else
        Stop();
}

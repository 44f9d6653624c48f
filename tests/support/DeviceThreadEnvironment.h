#pragma once
// The stream layer and the device job thread for a test program, with every COM port that
// leads to a node of this machine (or is mapped already) mapped to a node that does not
// exist: no search of a test reaches a real device of this machine, and the simulators'
// pseudo-terminals are mapped by the tests themselves. A port whose node is not there
// needs no mapping, and is given none: each mapping is a settings change that waits for
// the disk's sync, which a busy machine makes slow.
#include "device/DeviceThread.h"
#include "platform/core/SettingsStore.h"
#include "platform/io/SerialPort.h"
#include "streamio/StreamIO.h"

#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

inline void StartDeviceThreadAwayFromRealPorts()
{
    StreamIO::StartStreamIO();
    auto& store = Platform::SettingsStore::Instance();
    const QString key = QString::fromLatin1(Platform::kPortsSettingsKey);
    store.CreateKey(key);
    for (uint32_t port = 1; port <= 96; ++port)
    {
        const QString name = QStringLiteral("COM%1").arg(port);
        if (store.Read(key, name) || QFileInfo::exists(Platform::SerialDevicePath(port)))
            store.Write(key, name, QStringLiteral("/nonexistent/veskador-com%1").arg(port));
    }
    ASSERT_TRUE(Device::StartDeviceThread());
}

class DeviceThreadEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { StartDeviceThreadAwayFromRealPorts(); }
    void TearDown() override { Device::StopDeviceThread(); }
};

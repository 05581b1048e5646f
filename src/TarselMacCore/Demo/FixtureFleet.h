#pragma once

#include "TarselMacCore/Demo/DemoRecords.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QList>
#include <QString>

#include <string_view>
#include <variant>

namespace TarselMacCore {

// The sample data of the offline demo: three teammates and a room, one conversation that ends in an
// approval card, a day plan and three memories. The teammates, the room and the conversation are kept as
// the server would send them and read with the shared decoders, so a change of the wire contract that the
// sample data no longer meets shows the first time the demo is built.
struct FixtureFleet {
    ZuzodozizOrir::Fleet fleet;
    QList<ZuzodozizOrir::Message> transcript;
    QList<PlanBlock> plan;
    QList<SampleMemory> memories;

    static const std::string_view fleetJSON;
    static const std::string_view transcriptJSON;

    // The sample data. Data built into the program that no longer decodes is a defect of the build: the
    // program stops with the decoder's description.
    static FixtureFleet standard();

    // The sample data over the given documents, or the sentence the program stops with when they do not
    // decode.
    static std::variant<FixtureFleet, QString> decode(std::string_view fleetJSON,
                                                      std::string_view transcriptJSON);

    static QList<PlanBlock> samplePlan();
    static QList<SampleMemory> sampleMemories();

    bool operator==(const FixtureFleet &) const = default;
};

} // namespace TarselMacCore

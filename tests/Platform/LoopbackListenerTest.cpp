// Whose listener would take a connection to a loopback address, read from socket tables as the kernel
// writes them: only a port where every such listener is this user's counts as ours.
#include "Platform/LoopbackListener.h"

#include <gtest/gtest.h>

using Platform::LoopbackListener;
using Owner = LoopbackListener::Owner;

namespace {

// Feeds LoopbackListener::in with socket tables built as text, so no port is opened and the result
// does not depend on the machine. Each table is this header plus any number of rows; one stands
// for IPv4 and one for IPv6, and the last argument is the user who asks. The first test checks the
// verdict for each mix of listeners, the second the sentence that refusal makes of it.
const QByteArray header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

QByteArray row(const char *local, const char *state, const char *uid)
{
    return QByteArray("   0: ") + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  " + uid + "        0 1 1 0 100 0 0 10 0\n";
}

} // namespace

TEST(LoopbackListener, onlyAPortWhoseEveryListenerIsThisUsersIsOurs)
{
    const QHostAddress v4(QHostAddress::LocalHost);
    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    struct Case {
        const char *name;
        QHostAddress address;
        // A table with only its header was read and has no sockets, which can lead to nobody. An
        // empty array means the table could not be read, which must give unknown even when the
        // other table is fine.
        QByteArray tcp;
        QByteArray tcp6;
        Owner expected;
        // Compared only where another user is expected; in the other cases the 0 is a filler, not
        // root.
        uint uid;
    };
    // 0x226C is 8812; 1000 is this user.
    const Case cases[] = {
        {"ours on 127.0.0.1", v4, header + row("0100007F:226C", "0A", "1000"), header, Owner::thisUser, 0},
        {"another user's on 127.0.0.1", v4, header + row("0100007F:226C", "0A", "65534"), header,
         Owner::otherUser, 65534},
        {"ours, and another user's on every address", v4,
         header + row("0100007F:226C", "0A", "1000") + row("00000000:226C", "0A", "0"), header,
         Owner::otherUser, 0},
        {"another user's on every IPv6 address (dual stack)", v4, header + row("0100007F:226C", "0A", "1000"),
         header + row("00000000000000000000000000000000:226C", "0A", "65534"), Owner::otherUser, 65534},
        {"another user's on 127.0.0.1 mapped into IPv6", v4, header,
         header + row("0000000000000000FFFF00000100007F:226C", "0A", "65534"), Owner::otherUser, 65534},
        {"connected, not listening", v4, header + row("0100007F:226C", "01", "65534"), header, Owner::nobody,
         0},
        {"another port", v4, header + row("0100007F:226D", "0A", "65534"), header, Owner::nobody, 0},
        {"another loopback address", v4,
         header + row("0200007F:226C", "0A", "0") + row("0100007F:226C", "0A", "1000"), header,
         Owner::thisUser, 0},
        {"127.0.0.2 asked for", QHostAddress(QStringLiteral("127.0.0.2")),
         header + row("0200007F:226C", "0A", "0"), header, Owner::otherUser, 0},
        {"another user's on ::1", v6, header,
         header + row("00000000000000000000000001000000:226C", "0A", "65534"), Owner::otherUser, 65534},
        {"::1 asked for, another user's on 127.0.0.1 only", v6, header + row("0100007F:226C", "0A", "65534"),
         header + row("00000000000000000000000001000000:226C", "0A", "1000"), Owner::thisUser, 0},
        {"an owner that does not read as a number", v4, header + row("0100007F:226C", "0A", "x"), header,
         Owner::unknown, 0},
        {"a table that could not be read", v4, QByteArray(), header, Owner::unknown, 0},
    };
    for (const Case &c : cases) {
        // An IPv4 address needs both tables, since an IPv6 socket on every address or on the
        // mapped form also takes IPv4 connections.
        const LoopbackListener listener = LoopbackListener::in(c.address, 8812, c.tcp, c.tcp6, 1000);
        EXPECT_EQ(listener.owner, c.expected) << c.name;
        // Nobody and unknown must not count as ours either.
        EXPECT_EQ(listener.isOurs(), c.expected == Owner::thisUser) << c.name;
        if (c.expected == Owner::otherUser)
            EXPECT_EQ(listener.uid, c.uid) << c.name;
    }
}

TEST(LoopbackListener, saysWhyNothingWasSentWithThePortAndWhatHoldsIt)
{
    // One row serves two verdicts: asked as user 0 the port is another user's, asked as user 65534
    // it is ours.
    const QByteArray tcp = header + row("0100007F:226C", "0A", "65534");
    const LoopbackListener other =
        LoopbackListener::in(QHostAddress(QHostAddress::LocalHost), 8812, tcp, header, 0);
    // Only the start and the end are compared, so whatever follows the uid inside the brackets is
    // left open.
    EXPECT_TRUE(other.refusal().startsWith(
        QStringLiteral("Port 8812 is held by another user of this computer (uid 65534")))
        << other.refusal().toStdString();
    EXPECT_TRUE(other.refusal().endsWith(QStringLiteral("), so Tarsel sent nothing there.")));
    const LoopbackListener unknown =
        LoopbackListener::in(QHostAddress(QHostAddress::LocalHost), 8812, QByteArray(), QByteArray(), 0);
    EXPECT_EQ(unknown.refusal(), QStringLiteral("Tarsel cannot tell who holds port 8812 (the socket table "
                                                "cannot be read), so it sent nothing there."));
    const LoopbackListener ours =
        LoopbackListener::in(QHostAddress(QHostAddress::LocalHost), 8812, tcp, header, 65534);
    // An empty refusal is the sign that nothing stands in the way of sending.
    EXPECT_TRUE(ours.refusal().isEmpty());
}

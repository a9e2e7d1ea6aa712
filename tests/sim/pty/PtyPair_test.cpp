/*
 * Tests a pseudo-terminal pair by playing the station on its slave descriptor: a scripted peer
 * must answer frames in their scripted order and report an unscripted one, a callback peer must
 * send unasked and echo framed input, and once the peer is gone the pair's own Read must return
 * what the station wrote.
 */
#include "sim/pty/PtyPair.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int Patience = 5000;

// Sends bytes from the station's side of the pair.
void StationWrite(sim::TPtyPair& pair, const std::string& bytes)
{
    ASSERT_EQ(write(pair.SlaveFd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads from the station's side until `count` bytes came or the patience ran out.
std::string StationRead(sim::TPtyPair& pair, std::size_t count)
{
    std::string text;
    // Patience / 10 rounds with at most a 10 ms sleep each bound the wait to about Patience
    // milliseconds: 500 rounds, about 5 s.
    for (int rounds = 0; text.size() < count && rounds < Patience / 10; ++rounds) {
        char buffer[64];
        const ssize_t got = read(pair.SlaveFd(), buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else
            usleep(10000);
    }
    return text;
}

} // namespace

TEST(PtyPairTest, ScriptedPeerAnswersFramesInOrder)
{
    sim::TPtyPair pair;
    sim::TScriptedPeer peer(pair, ';');
    peer.Expect("V;", "V;Sim 1.0\r\n").Expect("S;", "S;0000001\r\n");
    StationWrite(pair, "V");
    // The frame "V;" arrives in two writes, and "S;" rides along with its end; both must still be
    // answered as whole frames.
    StationWrite(pair, ";S;");
    ASSERT_TRUE(peer.WaitUntilDone(Patience));
    EXPECT_EQ(StationRead(pair, 20), "V;Sim 1.0\r\nS;0000001\r\n");
    EXPECT_TRUE(peer.Failures().empty());

    StationWrite(pair, "Z;");
    // Three frames have now come ("V;", "S;", "Z;"). Waiting for the third makes sure "Z;" was
    // taken in before the failures are read.
    ASSERT_TRUE(peer.Peer().WaitForFrames(3, Patience));
    ASSERT_EQ(peer.Failures().size(), 1u);
    EXPECT_EQ(peer.Failures()[0], "received \"Z;\", expected nothing");
    EXPECT_EQ(peer.Peer().Received(), "V;S;Z;");
}

TEST(PtyPairTest, PeerSendsUnaskedAndPairReadsTheStation)
{
    sim::TPtyPair pair;
    {
        sim::TPtyPeer peer(pair, '\r', [](const std::string& frame) { return "echo " + frame; });
        peer.Send("hello");
        EXPECT_EQ(StationRead(pair, 5), "hello");
        StationWrite(pair, "TC1\r");
        ASSERT_TRUE(peer.WaitForFrames(1, Patience));
        EXPECT_EQ(StationRead(pair, 9), "echo TC1\r");
        EXPECT_EQ(peer.Frames(), std::vector<std::string> {"TC1\r"});
    }
    StationWrite(pair, "raw");
    std::string got;
    while (got.size() < 3) {
        const std::string part = pair.Read(Patience);
        if (part.empty())
            break;
        got += part;
    }
    EXPECT_EQ(got, "raw") << "without a peer the pair itself reads";
}

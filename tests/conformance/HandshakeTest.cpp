// The three exports: version, descriptor query and every refusal of the
// bootstrap, each with the number of times the host was asked its version.
#include "Subject.h"

#include <cstring>
#include <gtest/gtest.h>

namespace conformance::handshake {
namespace {

TEST(Handshake, AbiVersionIsSix)
{
    EXPECT_EQ(subject().bundle->abiVersion(), 6);
}

TEST(Handshake, QueryWithoutRoomAnswersOneAndWritesNothing)
{
    zdp::ZdpDescriptor records[2];
    // The fill pattern makes any write show up in the comparison with the copy below.
    std::memset(records, 0xA7, sizeof records);
    zdp::ZdpDescriptor untouched[2];
    std::memcpy(untouched, records, sizeof records);

    // A null buffer is tried with a capacity of 4 and a real one with 0 and -1, so each reason for
    // having no room is tested alone.
    EXPECT_EQ(subject().bundle->queryDescriptors(nullptr, 4), 1);
    EXPECT_EQ(subject().bundle->queryDescriptors(records, 0), 1);
    EXPECT_EQ(subject().bundle->queryDescriptors(records, -1), 1);
    EXPECT_EQ(std::memcmp(records, untouched, sizeof records), 0);
}

TEST(Handshake, QueryFillsOnlyTheFirstRecord)
{
    zdp::ZdpDescriptor records[2];
    std::memset(records, 0xA7, sizeof records);
    zdp::ZdpDescriptor second;
    std::memset(&second, 0xA7, sizeof second);
    EXPECT_EQ(subject().bundle->queryDescriptors(records, 2), 1);
    EXPECT_EQ(std::memcmp(&records[0], &subject().descriptor, sizeof second), 0);
    // The capacity was 2, yet the second record must still hold the fill pattern.
    EXPECT_EQ(std::memcmp(&records[1], &second, sizeof second), 0);
}

enum class HostKind { None, Answers6, Answers5, Answers7 };
enum class IdKind { Null, Own, OwnField, Foreign, Prefix, OwnPlusSuffix, LongerThanField, UnterminatedField };

struct BootCase {
    const char* name;
    HostKind host;
    IdKind id;
    bool rightMagic;
    bool creates;
    int abiVersionCalls;
};

// The call counts fix the order of the checks. A wrong magic is refused before the host is asked
// anything (0 calls), while a null or foreign id is refused only after the host has given its
// version (1 call).
const BootCase kBootCases[] = {
    {"wrong_magic", HostKind::Answers6, IdKind::Own, false, false, 0},
    {"null_host", HostKind::None, IdKind::Own, true, false, 0},
    {"null_id", HostKind::Answers6, IdKind::Null, true, false, 1},
    {"host_answers_5", HostKind::Answers5, IdKind::Own, true, false, 1},
    {"host_answers_7", HostKind::Answers7, IdKind::Own, true, false, 1},
    {"host_answers_5_null_id", HostKind::Answers5, IdKind::Null, true, false, 1},
    {"foreign_id", HostKind::Answers6, IdKind::Foreign, true, false, 1},
    {"prefix_of_own_id", HostKind::Answers6, IdKind::Prefix, true, false, 1},
    {"own_id_with_suffix", HostKind::Answers6, IdKind::OwnPlusSuffix, true, false, 1},
    {"own_id_longer_than_field", HostKind::Answers6, IdKind::LongerThanField, true, false, 1},
    {"own_id_filling_field_unterminated", HostKind::Answers6, IdKind::UnterminatedField, true, false, 1},
    {"own_id", HostKind::Answers6, IdKind::Own, true, true, 1},
    {"own_id_from_descriptor_field", HostKind::Answers6, IdKind::OwnField, true, true, 1},
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its messages.
void PrintTo(const BootCase& c, std::ostream* os)
{
    *os << c.name;
}

// The id bytes for a case, in a heap block of exactly their size so that a
// read past them is caught by AddressSanitizer.
std::unique_ptr<char[]> idFor(IdKind kind, size_t& size)
{
    const std::string own = subject().id();
    std::string text;
    switch (kind) {
    case IdKind::Null:
        size = 0;
        return nullptr;
    case IdKind::Own:
        text = own;
        break;
    // Copies the whole field as the descriptor holds it, so the id arrives with whatever follows
    // its terminator.
    case IdKind::OwnField: {
        size = sizeof subject().descriptor.id;
        auto field = std::make_unique<char[]>(size);
        std::memcpy(field.get(), subject().descriptor.id, size);
        return field;
    }
    case IdKind::Foreign:
        text = "ondrel.nosuchplugin";
        break;
    case IdKind::Prefix:
        // One character short, so a comparison that stops at the end of the given id would wrongly
        // accept it.
        text = own.substr(0, own.size() - 1);
        break;
    case IdKind::OwnPlusSuffix:
        text = own + "x";
        break;
    case IdKind::LongerThanField:
        text = own + std::string(80, 'x');
        break;
    // The own id is followed by 'x' up to the last byte, with no terminator anywhere. The
    // bootstrap has to stop at the field's size, since the block ends there. The own id must fit
    // the field for the copy to stay inside it.
    case IdKind::UnterminatedField: {
        size = sizeof subject().descriptor.id;
        auto field = std::make_unique<char[]>(size);
        std::memset(field.get(), 'x', size);
        std::memcpy(field.get(), own.data(), own.size());
        return field;
    }
    }
    // The extra byte is the terminator, which c_str() supplies to the copy.
    size = text.size() + 1;
    auto bytes = std::make_unique<char[]>(size);
    std::memcpy(bytes.get(), text.c_str(), size);
    return bytes;
}

class Bootstrap : public testing::TestWithParam<BootCase> {};

TEST_P(Bootstrap, AnswersAsTheHandshakeRequires)
{
    const BootCase& c = GetParam();
    TestHost host;
    // HostKind::None also lands on 6, but that host is never passed on, so its count stays 0.
    host.abiAnswer = c.host == HostKind::Answers5 ? 5 : c.host == HostKind::Answers7 ? 7 : 6;
    size_t size = 0;
    const auto id = idFor(c.id, size);
    // Flipping a single bit gives a magic that is wrong by as little as possible.
    const uint32_t magic = c.rightMagic ? zdp::kZdpMagic : zdp::kZdpMagic ^ 0x20u;
    // Declared after the host and the id, the plug-in is destroyed before them, so both outlive
    // it.
    PluginPtr plugin(subject().bundle->bootstrap(c.host == HostKind::None ? nullptr : &host, id.get(), magic));
    EXPECT_EQ(plugin != nullptr, c.creates);
    EXPECT_EQ(host.abiVersionCalls, c.abiVersionCalls);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Bootstrap, testing::ValuesIn(kBootCases),
                         [](const testing::TestParamInfo<BootCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace conformance::handshake

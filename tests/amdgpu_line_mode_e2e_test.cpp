// The real binary in line mode against machines laid out as the kernel lays out AMD laptops and
// hybrid machines: the first title it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fake_gpu_tree.h"
#include "labelled_case.h"
#include "process_support.h"

namespace {

using testing_support::FakeGpuTree;
using testing_support::PrintTo;
using testing_support::SpawnedProgram;

const std::string discreteTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";

struct MachineCase {
  const char* label;
  std::function<void(FakeGpuTree&)> build;
  std::string firstTitle;
};

class LineModeOnMachine : public testing::TestWithParam<MachineCase> {};

TEST_P(LineModeOnMachine, WritesTheTitleOfTheCardItShows) {
  testing_support::TemporaryFolder scratch("kelvarin-machine");
  std::filesystem::create_directories(scratch.path() / "home/.config");
  FakeGpuTree tree;
  GetParam().build(tree);
  SpawnedProgram program(KELVARIN_BINARY,
                         testing_support::programEnvironment(tree.root(), scratch.path() / "home"));

  // Within patience: a file that never answers must not hold up the first title.
  const auto first = program.nextOutputLine();
  ASSERT_TRUE(first.has_value()) << "no title; standard error: " << program.errorSoFar();
  EXPECT_EQ(*first, GetParam().firstTitle) << program.errorSoFar();
  EXPECT_EQ(program.errorSoFar(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Machines, LineModeOnMachine,
    testing::Values(
        // amdgpu shows no fan1_input and no freq2_input on an APU, and power1_input only.
        MachineCase{"apu_only_laptop",
                    [](FakeGpuTree& tree) { tree.addApuCard(0, "0000:c4:00.0"); },
                    "Load:23%   Dec:N Enc:N  GPU/VRAM:1100/0MHz  51C  9W  0RPM"},
        // The APU sits on the higher bus, yet the discrete card is the one shown.
        MachineCase{"apu_on_a_higher_slot_beside_a_discrete_card",
                    [](FakeGpuTree& tree) {
                      tree.addApuCard(0, "0000:c4:00.0");
                      tree.addDiscreteCard(1, "0000:03:00.0");
                    },
                    discreteTitle},
        MachineCase{"fifo_in_place_of_the_fan",
                    [](FakeGpuTree& tree) {
                      auto& card = tree.addDiscreteCard(0, "0000:03:00.0");
                      card.removeHwmonFile("fan1_input");
                      ASSERT_EQ(::mkfifo((card.hwmonFolder() / "fan1_input").c_str(), 0644), 0);
                    },
                    "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  0RPM"}),
    testing_support::labelName);

}  // namespace

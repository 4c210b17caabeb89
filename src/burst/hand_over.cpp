// The holder's hand-over of one batch of joined runs, and the spacing of a
// hand-over from the one before it.
#include "burst/hand_over.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>

#include "activate/window_scan.h"
#include "common/texts.h"
#include "common/waits.h"
#include "diag/debug_log.h"
#include "launch/command_line.h"
#include "launch/editor_start.h"
#include "launch/editor_title.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// A hand-over right after another waits until the editor can take it: until
// it has retitled its main window since the title it had before that one,
// within a bound that grows with the files that one carried, and at least
// kHandOverSpacingMs after it; after a start that made the editor, the whole
// bound. A hand-over with none before it waits not at all.
void SpaceHandOver(const std::optional<HandOverNote>& last) {
  if (!last) return;
  const std::uint32_t bound =
      std::min(kHandOverMostMs, kHandOverSpacingMs + kHandOverPerFileMs * last->files);
  std::uint32_t since = TheSystem().GetTickCount() - last->tick;
  if (since >= bound) return;
  if (!last->titleBefore) {
    // No editor ran before it: the editor it started drops what comes while
    // it still opens those files, and gives no sign before its title.
    TheSystem().Sleep(bound - since);
    return;
  }
  while (since < bound && ServerTitle() == last->titleBefore) {
    TheSystem().Sleep(kServerPollMs);
    since = TheSystem().GetTickCount() - last->tick;
  }
  if (since < kHandOverSpacingMs) TheSystem().Sleep(kHandOverSpacingMs - since);
}

// What the holder does around a start of its hand-over: an editor that
// answers no question is spaced by its title, and the queue learns that the
// runs whose last file the start carries are handed over, and when.
class BurstHooks final : public HandOverHooks {
 public:
  // `latest`: the creation time of the last-made run whose files the start
  // carries, by which a later holder knows the selection.
  BurstHooks(Burst& burst, HandOverState& state, const std::vector<std::size_t>& slots,
             std::uint64_t latest)
      : burst_(burst), state_(state), slots_(slots), latest_(latest) {}
  void SpaceUnanswered() override {
    SpaceHandOver(state_.last);
    titleBefore_ = ServerTitle();
  }
  void Started() override { burst_.queue.MarkHanded(slots_); }
  void Awaited(std::size_t files) override {
    state_.last = HandOverNote{TheSystem().GetTickCount(), static_cast<std::uint32_t>(files),
                               std::move(titleBefore_), latest_};
    titleBefore_.reset();
    burst_.queue.NoteHandOver(*state_.last);
  }

 private:
  Burst& burst_;
  HandOverState& state_;
  const std::vector<std::size_t>& slots_;
  std::uint64_t latest_;
  std::optional<std::string> titleBefore_;
};

// The files of `runs`, in their order, in as few starts as the command line
// allows, each confirmed by the editor; each run's outcome is that of the
// starts that carried its files.
void HandOverFiles(Burst& burst, HandOverState& state, const std::vector<const JoinedRun*>& runs,
                   std::vector<RunOutcome>& outcomes) {
  std::vector<std::size_t> owner;  // the run (index in `runs`) of each argument
  Words arguments;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // The holder's own words as it was given them; the others' as they
    // joined, made full against their own folders.
    Words words = runs[r]->slot == burst.slot && burst.own ? *burst.own : *runs[r]->arguments;
    // A holder that ended took these files, and may have handed some over:
    // only what the editor does not hold yet goes again, so that none is
    // opened twice.
    if (runs[r]->again) {
      std::vector<std::size_t> rest(words.size());
      std::iota(rest.begin(), rest.end(), std::size_t{0});
      for (const std::size_t held : HeldAlready(state.gvim, words)) std::erase(rest, held);
      words = WordsAt(words, rest);
    }
    for (Word& word : words) {
      owner.push_back(r);
      arguments.push_back(std::move(word));
    }
  }
  if (owner.empty()) return;
  AddLogLine(text::kLogWithArguments, LogArguments(arguments));
  std::size_t k = 0;
  for (const std::size_t count : PlanHandOver(state.gvim, arguments, state.record)) {
    if (!state.startFailed) {
      // The runs whose last file this start carries: once it is made, their
      // files have all been handed over.
      std::vector<std::size_t> slots;
      std::uint64_t latest = 0;
      for (std::size_t i = k; i < k + count; ++i) {
        if (i + 1 == owner.size() || owner[i + 1] != owner[i]) {
          slots.push_back(runs[owner[i]]->slot);
        }
        latest = std::max(latest, runs[owner[i]]->run.created);
      }
      BurstHooks hooks(burst, state, slots, latest);
      const Delivery delivery =
          DeliverFiles(state.gvim, Words(arguments.begin() + k, arguments.begin() + k + count),
                       state.record, &hooks);
      if (OutcomeOfStart(delivery.start) != RunOutcome::kDone) {
        state.startFailed = true;
      } else {
        for (const std::size_t i : delivery.missing) {
          outcomes[owner[k + i]] = RunOutcome::kNotDelivered;
        }
      }
    }
    // After a start that failed, this one's or an earlier one's, no other is
    // made: the runs of these files fail with it.
    if (state.startFailed) {
      for (std::size_t i = k; i < k + count; ++i) outcomes[owner[i]] = RunOutcome::kStartFailed;
    }
    k += count;
  }
}

}  // namespace

std::vector<RunOutcome> HandOver(Burst& burst, HandOverState& state,
                                 const std::vector<JoinedRun>& batch) {
  std::vector<const JoinedRun*> withFiles;
  for (const JoinedRun& run : batch) {
    if (run.arguments) withFiles.push_back(&run);
  }
  std::vector<RunOutcome> fileOutcomes(withFiles.size(), RunOutcome::kDone);
  if (!withFiles.empty()) HandOverFiles(burst, state, withFiles, fileOutcomes);
  std::optional<RunOutcome> bareOutcome;
  std::vector<RunOutcome> outcomes;
  std::size_t f = 0;
  for (const JoinedRun& run : batch) {
    if (run.arguments) {
      outcomes.push_back(fileOutcomes[f++]);
      continue;
    }
    if (!bareOutcome) {
      AddLogLine(text::kLogWithoutArguments);
      if (ScanWindows()) {
        bareOutcome = RunOutcome::kDone;
      } else if (state.startFailed) {
        bareOutcome = RunOutcome::kStartFailed;
      } else {
        bareOutcome = OutcomeOfStart(StartGvim(state.gvim));
        state.startFailed = *bareOutcome != RunOutcome::kDone;
      }
    }
    outcomes.push_back(*bareOutcome);
  }
  return outcomes;
}

}  // namespace lumbra

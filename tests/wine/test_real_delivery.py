"""Every file reaches the real gvim, once, in its order: the delivery
scenarios of delivery_scenarios.py (a second burst 200 ms after the first,
the run that hands the files over ended in the midst of it, two copies of
the launcher at once, more runs than gather, more files than one start
carries, a backtick, relative names from two folders, tabs in start order),
one round each, against gvim 9.0 and 9.2 (RealDeliveryTest_9_0, _9_2).
bench/delivery_bench.py runs the same scenarios round after round.

What gvim holds is read from gvim itself, every gvim that runs: a file lost
is one no gvim holds, a file twice one held by two buffers. The tests that
read the order across the runs of a burst run alone: on a machine loaded
past its cores, a run may take longer than the holder's wait to join and
come in the next hand-over, after runs started later."""
import unittest

import delivery_scenarios as scenarios
import harness

# What tools/test.sh --quick runs this module for.
COVERS = ("src/", "tools/build_gvim.sh", "tools/gvim_state.vim",
          "tests/wine/delivery_scenarios.py")


# Alone: each scenario starts tens of Wine processes and a gvim; beside the
# other workers' tests, gvim's own client timed out on a loaded gvim and
# started a second one, and gvim's state could not be read in time.
@harness.each_gvim
@harness.run_alone
class RealDeliveryTest(harness.WineTestCase):
    NEEDS_REAL_EDITOR = True

    def setUp(self):
        self.case = self.new_case()
        self.case.install_gvim()

    def delivered(self, scenario, editors=1, **kw):
        """Runs a scenario; every run ends with 0, every file is held, none
        twice, in one gvim (`editors`); gives the Delivery."""
        delivery = scenario(self.case, self.GVIM_VERSION, **kw)
        self.assertEqual(delivery.failed_codes, [], delivery)
        self.assertEqual(delivery.lost, [], delivery)
        self.assertEqual(delivery.twice, [], delivery)
        self.assertEqual(delivery.editors, editors, delivery)
        return delivery

    def in_order(self, delivery):
        self.assertIsNone(delivery.out_of_order(), delivery)

    def test_a_second_burst_200_ms_after_the_first(self):
        self.delivered(scenarios.two_bursts)

    def test_the_holder_ended_in_its_hand_over_gvim_running(self):
        delivery = self.delivered(scenarios.killed_holder, running=True, after=150)
        self.assertEqual(len(delivery.killed), 1, delivery)

    def test_the_holder_ended_in_its_hand_over_no_gvim_running(self):
        delivery = self.delivered(scenarios.killed_holder, running=False, after=300)
        self.assertEqual(len(delivery.killed), 1, delivery)

    def test_two_copies_at_once_each_in_its_start_order(self):
        self.in_order(self.delivered(scenarios.two_copies))

    def test_seventy_runs_at_once_more_than_gather(self):
        self.delivered(scenarios.seventy_cold)

    def test_one_run_of_files_that_take_two_starts_in_order(self):
        self.in_order(self.delivered(scenarios.two_starts))

    def test_a_backtick_ends_a_start_and_every_name_is_its_own_buffer(self):
        delivery = self.delivered(scenarios.backtick)
        self.assertEqual(delivery.others, [])
        self.in_order(delivery)

    def test_relative_names_of_a_joined_run_are_of_its_own_folder(self):
        self.delivered(scenarios.relative_names)

    def test_buffers_and_tabs_in_start_order(self):
        for count, bare in ((15, ()), (30, ()), (18, (2, 9, 14))):
            with self.subTest(runs=count, bare=bare):
                self.in_order(self.delivered(scenarios.tabs_in_order, count=count, bare=bare))
                harness.stop_gvims(version=self.GVIM_VERSION)


if __name__ == "__main__":
    unittest.main()

import time, json, harness, threading
from test_real_handover import RealHandOverTest_9_0 as Base
class Probe(Base):
    test_more_files_than_tabs_are_tabs_then_listed_buffers_with_no_prompt = None
    test_a_busy_gvim_keeps_the_files_and_the_run_ends_well = None
    test_a_gvim_that_ends_as_it_takes_the_files_leaves_them_to_a_new_one = None
    def test_probe(self):
        self.running()
        paths = [self.make("a_rather_long_folder_name_to_make_the_paths_as_long_as_in_the_test/%03d.txt" % i) for i in range(400)]
        res = {}
        res["run"] = [l[:80] for l in self.launch(paths)[0].decode("cp932").split("\r\n") if "DBG" in l]
        open("/tmp/probe.txt", "w").write(json.dumps(res, indent=1, default=str))
del Base

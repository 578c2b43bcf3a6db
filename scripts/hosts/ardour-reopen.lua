-- ardour7-lua ardour-reopen.lua SESSION_DIR SNAPSHOT FORMAT BYPASSED_SNAPSHOT
-- Reopens a saved snapshot and prints the plug-in's controls as Ardour reads them back; then
-- bypasses the plug-in the way Ardour's mixer strip does (the insert's enable switch) and saves that
-- as BYPASSED_SNAPSHOT.
dofile(os.getenv("VA_HOSTS_DIR") .. "/ardour-common.lua")
local dir, snapshot, format, bypassed = arg[1], arg[2], arg[3], arg[4]
start_engine()
assert(load_session(dir, snapshot))
local p = find_plugin("VA Saturator")
assert(p, "plug-in missing after reopening")
ARDOUR.LuaAPI.usleep(500000)
print_controls(p, format .. " reopened")
p:to_insert():enable(false)
ARDOUR.LuaAPI.usleep(500000)
print(string.format("%s bypassed: enabled=%s active=%s signal_latency=%d track_latency=%d", format,
	tostring(p:to_insert():enabled()), tostring(p:active()), p:signal_latency(), first_track():signal_latency()))
Session:save_state(bypassed, false, false, false, false, false)
close_session()

-- ardour7-lua ardour-insert.lua SESSION_DIR NAME FORMAT PLUGIN_ID SNAPSHOT [default]
-- Loads the session, inserts the plug-in (FORMAT lv2: PLUGIN_ID is the URI; vst3: the class ID
-- as Ardour's scanner lists it) first on the track, sets Drive 60 % and the Warm curve through
-- Ardour's controls (not with "default"), prints every control as Ardour describes it before and after, and saves the
-- session as SNAPSHOT.
dofile(os.getenv("VA_HOSTS_DIR") .. "/ardour-common.lua")
local dir, name, format, id, snapshot, settings = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
start_engine()
assert(load_session(dir, name))
local t = first_track()
local p = ARDOUR.LuaAPI.new_plugin(Session, id, plugin_type(format), "")
assert(not p:isnil(), "Ardour did not find the plug-in")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "insert failed")
print_controls(p, format .. " new")
if settings ~= "default" then
	local drive = control_for(p, "drive", "Drive")
	local shape = control_for(p, "shape", "Type")
	-- VST3 controls are normalised (0..1): 60 % drive is 0.6, Warm (the second of three) is 0.5.
	drive:set_value(format == "vst3" and 0.6 or 60, PBD.GroupControlDisposition.NoGroup)
	shape:set_value(format == "vst3" and 0.5 or 1, PBD.GroupControlDisposition.NoGroup)
end
ARDOUR.LuaAPI.usleep(500000)
print_controls(p, format .. " set")
print(string.format("%s track latency: signal_latency=%d playback_latency=%d", format, t:signal_latency(), t:playback_latency(false)))
Session:save_state(snapshot, false, false, false, false, false)
close_session()

-- ardour7-lua ardour-record.lua SESSION_DIR NAME SECONDS
-- Makes a session with one stereo track and records SECONDS of the dummy backend's sine inputs on
-- it, so that the track holds one stereo region whose files the caller then replaces with its own
-- test signal (Ardour's Lua has no headless audio import).
dofile(os.getenv("VA_HOSTS_DIR") .. "/ardour-common.lua")
start_engine("Sine Wave")
assert(create_session(arg[1], arg[2], 48000))
local tl = Session:new_audio_track(2, 2, nil, 1, "Sat", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local t = tl:front()
t:input():disconnect_all(nil)
t:input():audio(0):connect("system:capture_1")
t:input():audio(1):connect("system:capture_2")
t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(tonumber(arg[3]) * 1000000))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
save()
print("recorded")
close_session()

-- Shared by the Ardour measurement scripts (run by ardour7-lua, Ardour's headless Lua session host).
-- Starts Ardour's dummy audio backend (no sound card) at 48 kHz, 256-sample periods.
function start_engine (device)
	ARDOUR.config():set_hide_dummy_backend(false)
	local be = AudioEngine:set_backend("None (Dummy)", "", "")
	assert(be, "no dummy backend")
	be:set_driver("Normal Speed")
	be:set_device_name(device or "Silence")
	be:set_sample_rate(48000)
	be:set_buffer_size(256)
	assert(AudioEngine:start(false) == 0, "engine did not start")
end

function first_track ()
	for r in Session:get_tracks():iter() do return r:to_track() end
end

function save ()
	Session:save_state("", false, false, false, false, false)
end

-- Every automatable control of the plug-in insert: parameter type and id, Ardour's name, value,
-- and what the descriptor says about how the generic GUI shows it.
function print_controls (proc, tag)
	local pi = proc:to_insert()
	local plug = pi:plugin(0)
	print(string.format("%s plugin '%s' type=%s unique_id=%s signal_latency=%d",
		tag, plug:name(), tostring(pi:type()), plug:unique_id(), proc:signal_latency()))
	for param in proc:to_automatable():all_automatable_params():iter() do
		local ctl = proc:to_automatable():automation_control(param, false)
		local d = ctl:desc()
		local sp = ""
		local ok, points = pcall(function () return ARDOUR.LuaAPI.desc_scale_points(ARDOUR.ParameterDescriptor(d)) end)
		if ok and points then for k, v in pairs(points) do sp = sp .. k .. "=" .. v .. " " end else sp = "?" end
		print(string.format("%s ctl type=%d id=%d name='%s' value=%g lower=%g upper=%g normal=%g toggled=%s integer_step=%s enumeration=%s logarithmic=%s unit=%s scalepoints={%s}",
			tag, param:type(), param:id(), ctl:name(), ctl:get_value(), d.lower, d.upper, d.normal,
			tostring(d.toggled), tostring(d.integer_step), tostring(d.enumeration), tostring(d.logarithmic), tostring(d.unit), sp))
	end
end

-- The control whose name is NAME (as Ardour names it), or nil.
function control_named (proc, name)
	for param in proc:to_automatable():all_automatable_params():iter() do
		if proc:to_automatable():automation_control(param, false):name() == name then
			return proc:to_automatable():automation_control(param, false)
		end
	end
end

function find_plugin (proc_name_part)
	local t = first_track()
	local i = 0
	while true do
		local p = t:nth_plugin(i)
		if p:isnil() then return nil end
		if string.find(p:name(), proc_name_part, 1, true) then return p end
		i = i + 1
	end
end

-- The plug-in's control for parameter ID (LV2: the property URI ends in ":ID"; VST3: the name).
function control_for (proc, id, vst3_name)
	for param in proc:to_automatable():all_automatable_params():iter() do
		local ctl = proc:to_automatable():automation_control(param, false)
		local n = ctl:name()
		if n == vst3_name or string.sub(n, -(#id + 1)) == ":" .. id then return ctl end
	end
end

function plugin_type (format)
	return format == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
end

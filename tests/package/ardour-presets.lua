-- Run by check-ardour.sh in ardour7-lua: a new session with one stereo track, the plug-in added in
-- each format, every factory preset looked up by name, one loaded, and the parameter values the
-- host then shows printed, one record a line with its fields between bars. The preset names come
-- as the script's arguments.
local function record (...) print (table.concat ({ ... }, "|")) end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local session = create_session (arg[1], "presets", 48000)
assert (session, "no session")
local track = session:new_audio_track (2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

for p in ARDOUR.LuaAPI.list_plugins ():iter () do
  if p.name == "Palnor Limiter" then record ("LISTED", tostring (p.type), p.path) end
end

for _, kind in ipairs ({ { "LV2", ARDOUR.PluginType.LV2, "https://palnor.example/plugins/palnor-limiter" },
                         { "VST3", ARDOUR.PluginType.VST3, "Palnor Limiter" } }) do
  local processor = ARDOUR.LuaAPI.new_plugin (session, kind[3], kind[2], "")
  if processor:isnil () then
    record ("MISSING", kind[1])
  else
    track:add_processor_by_index (processor, 0, nil, true)
    local plugin = processor:to_insert ():plugin (0)
    for i = 2, #arg do
      local preset = plugin:preset_by_label (arg[i])
      record ("PRESET", kind[1], arg[i], preset and preset.uri or "MISSING")
    end
    plugin:load_preset (plugin:preset_by_label ("Loud Master"))
    -- A VST3 plug-in hands a program's values to the host with the next blocks.
    ARDOUR.LuaAPI.usleep (1000000)
    for i = 0, plugin:parameter_count () - 1 do
      local id = plugin:nth_parameter (i, true)
      if plugin:parameter_is_input (id) and plugin:parameter_is_control (id) then
        local _, descriptor = plugin:get_parameter_descriptor (id, ARDOUR.ParameterDescriptor ())
        local value = ARDOUR.LuaAPI.get_plugin_insert_param (processor:to_insert (), i, true)
        record ("VALUE", kind[1], descriptor[2].label, string.format ("%.4f", value))
      end
    end
  end
end
close_session ()

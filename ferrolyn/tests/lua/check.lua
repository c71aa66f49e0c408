-- Checks for the module's Lua test scripts: a failed check is reported on
-- standard error and counted; finish() raises an error when any failed,
-- so the interpreter exits with a non-zero status.
local check = { failures = 0 }

local function fail(what, detail)
  check.failures = check.failures + 1
  io.stderr:write(string.format("check failed: %s%s\n", what, detail and (": " .. detail) or ""))
end

function check.eq(actual, expected, what)
  if actual ~= expected or math.type(actual) ~= math.type(expected) then
    fail(what, string.format("expected %q (%s), got %q (%s)", tostring(expected), math.type(expected) or type(expected),
                             tostring(actual), math.type(actual) or type(actual)))
  end
end

function check.ok(condition, what)
  if not condition then fail(what) end
end

function check.nan(value, what)
  if not (type(value) == "number" and value ~= value) then fail(what, "expected NaN, got " .. tostring(value)) end
end

-- The error table: its code and file name, and nothing else.
function check.err(e, code, file, what)
  if type(e) ~= "table" then return fail(what, "no error table") end
  check.eq(e.type, code, what .. " (type)")
  check.eq(e.file, file, what .. " (file)")
  local n = 0
  for _ in pairs(e) do n = n + 1 end
  check.eq(n, file and 2 or 1, what .. " (fields)")
end

-- Calls F.<name>(...) from a Lua function in a position that is not a tail
-- call, so the error message names the function; returns pcall's results.
function check.call(F, name, ...)
  local f = load("local F = ...; return function(...) local r = F." .. name .. "(...); return r end")(F)
  return pcall(f, ...)
end

function check.finish()
  if check.failures > 0 then error(check.failures .. " check(s) failed", 0) end
  print("all checks passed")
end

return check

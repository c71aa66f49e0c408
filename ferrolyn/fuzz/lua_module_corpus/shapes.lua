local F = Ferrolyn
for name, f in pairs(F) do
  if type(f) == "function" then
    pcall(f) pcall(f, nil) pcall(f, 1, 2.5, "x", true, {}) pcall(f, "3", "1", -1, 0x7fffffffffffffff)
  end
end

local t = {}
for i = 1, 100 do t[i] = Ferrolyn.buf_to_string() .. string.rep("x", 1 << 18) end

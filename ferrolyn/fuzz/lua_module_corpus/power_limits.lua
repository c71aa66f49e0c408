local F = Ferrolyn
F.set_s_para_device_number(1)
F.set_s_para_device_powerlimits(0, 1/0, 1)
F.set_s_para_device_powerlimits(0, -3.4e38, 0/0)
F.recal_s_para_buf(nil, nil, nil, nil, 1e39, -1e39, nil, nil)
F.recal_s_para_buf(nil, nil, nil, nil, 1e-6, 3.4028234663852886e38, nil, nil)
F.get_s_para_device_powerlimits(0)

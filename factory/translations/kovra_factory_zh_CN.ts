<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AlarmDialog</name>
    <message>
        <source>Acknowledge alarm %1</source>
        <translation>确认警报 %1</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Supervisor PIN</source>
        <translation>主管 PIN 码</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Give your name and a note on what was done</source>
        <translation>请填写姓名，并备注所做的处理</translation>
    </message>
    <message>
        <source>Type the supervisor&apos;s PIN</source>
        <translation>请输入主管的 PIN 码</translation>
    </message>
    <message>
        <source>Acknowledging…</source>
        <translation>正在确认…</translation>
    </message>
</context>
<context>
    <name>PromptDialog</name>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>Not done</source>
        <translation>未完成</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>%1 s left to answer</source>
        <translation>还剩 %1 秒可以回答</translation>
    </message>
</context>
<context>
    <name>StationWindow</name>
    <message>
        <source>%1 (no new unit until it is acknowledged)</source>
        <translation>%1（确认之前不能测试新单元）</translation>
    </message>
    <message>
        <source>No new unit: an alarm is open</source>
        <translation>不能测试新单元：有未处理的警报</translation>
    </message>
    <message>
        <source>Starting the exchange engine</source>
        <translation>正在启动数据交换引擎</translation>
    </message>
    <message>
        <source>KOVRA-Q580 factory test</source>
        <translation>KOVRA-Q580 工厂测试</translation>
    </message>
    <message>
        <source>Station %1 · plan &quot;%2&quot;, %3 steps</source>
        <translation>工位 %1 · 测试计划“%2”，共 %3 步</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>scan or type, then Enter</source>
        <translation>扫描或输入，然后按回车</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>步骤</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>测量值</translation>
    </message>
    <message>
        <source>The exchange engine did not start</source>
        <translation>数据交换引擎未能启动</translation>
    </message>
    <message>
        <source>Nothing can be tested: the station&apos;s log says why</source>
        <translation>无法测试：原因见工位日志</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>Scan the unit&apos;s serial number, or type it and touch Start</source>
        <translation>请扫描产品序列号，或输入后点击“开始”</translation>
    </message>
    <message>
        <source>Serial number refused</source>
        <translation>序列号不被接受</translation>
    </message>
    <message>
        <source>Testing %1</source>
        <translation>正在测试 %1</translation>
    </message>
    <message>
        <source>running</source>
        <translation>进行中</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>%1; interrupted</source>
        <translation>%1；已中断</translation>
    </message>
    <message>
        <source>Record stored in the database %1</source>
        <translation>记录已存入数据库 %1</translation>
    </message>
    <message>
        <source>%1, record not yet stored: keep the unit here (%2)</source>
        <translation>%1，记录尚未存入数据库：请将产品留在此处（%2）</translation>
    </message>
    <message>
        <source>Record only in the spool of this unit (%1): it is sent to the database as soon as the database answers</source>
        <translation>记录暂存在本机缓存中（%1）：数据库恢复应答后将自动发送</translation>
    </message>
    <message>
        <source>%1, record NOT kept: keep the unit here (%2)</source>
        <translation>%1，记录未能保存：请将产品留在此处（%2）</translation>
    </message>
    <message>
        <source>The record could not be kept: the station&apos;s log says why</source>
        <translation>记录未能保存：原因见工位日志</translation>
    </message>
    <message>
        <source>The record of %1 is now stored in the database %2</source>
        <translation>%1 的记录现已存入数据库 %2</translation>
    </message>
    <message>
        <source>Today: no count, the database does not answer</source>
        <translation>今日统计：数据库无应答，暂无数据</translation>
    </message>
    <message>
        <source>Today: units %1 · passed %2 · failed %3 · first-pass yield %4</source>
        <translation>今日：产品 %1 · 通过 %2 · 未通过 %3 · 一次通过率 %4</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3</source>
        <translation>第 %1 步，共 %2 步：%3</translation>
    </message>
    <message>
        <source>Every step ended: the unit is left as found and its record kept</source>
        <translation>所有步骤已结束：正在恢复设备原状并保存记录</translation>
    </message>
    <message>
        <source>Not measured: %1 and %2 more</source>
        <translation>未测量：%1，另有 %2 项</translation>
    </message>
    <message>
        <source>%1 … and %2 more</source>
        <translation>%1 …… 另有 %2 项</translation>
    </message>
    <message>
        <source>The database does not answer: %1 record waits on this unit</source>
        <translation>数据库无应答：本机上有 %1 条记录等待存入</translation>
    </message>
    <message>
        <source>The database does not answer: %1 records wait on this unit</source>
        <translation>数据库无应答：本机上有 %1 条记录等待存入</translation>
    </message>
    <message>
        <source>Acknowledge alarm</source>
        <translation>确认警报</translation>
    </message>
    <message>
        <source>PIN refused: alarm %1 stays open</source>
        <translation>PIN 码错误：警报 %1 仍未确认</translation>
    </message>
    <message>
        <source>The database did not take it: alarm %1 stays open</source>
        <translation>数据库未能写入：警报 %1 仍未确认</translation>
    </message>
    <message>
        <source>Alarm %1 acknowledged</source>
        <translation>警报 %1 已确认</translation>
    </message>
    <message>
        <source>Alarm %1 is no longer open</source>
        <translation>警报 %1 已不再处于未确认状态</translation>
    </message>
</context>
<context>
    <name>factory</name>
    <message>
        <source>control charts not checked: %1</source>
        <translation>未检查控制图：%1</translation>
    </message>
    <message>
        <source>%1 (no new unit until it is acknowledged)</source>
        <translation>%1（确认之前不能测试新单元）</translation>
    </message>
    <message>
        <source>rule %1 broken</source>
        <translation>违反规则 %1</translation>
    </message>
    <message>
        <source>%1 — tell the line engineer</source>
        <translation>%1 — 请通知产线工程师</translation>
    </message>
    <message>
        <source>No new unit: alarm %1 is open (%2). The line engineer acknowledges it: kovra-factory alarm ack %1 --by NAME --note TEXT</source>
        <translation>不能测试新单元：警报 %1 尚未处理（%2）。请产线工程师确认：kovra-factory alarm ack %1 --by NAME --note TEXT</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1、%2</translation>
    </message>
    <message>
        <source>%1 run: %2 PASS, %3 FAIL</source>
        <translation>共 %1 次测试：%2 PASS，%3 FAIL</translation>
    </message>
    <message>
        <source>%1 runs: %2 PASS, %3 FAIL</source>
        <translation>共 %1 次测试：%2 PASS，%3 FAIL</translation>
    </message>
    <message>
        <source>%1, %2 ERROR</source>
        <translation>%1，%2 ERROR</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1: interrupted</source>
        <translation>%1：已中断</translation>
    </message>
    <message>
        <source>%1, interrupted</source>
        <translation>%1，已中断</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>verdict, unit</comment>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1, record not yet stored: keep the unit here (%2)</source>
        <translation>%1，记录尚未存入数据库：请将本机留在此处（%2）</translation>
    </message>
    <message>
        <source>%1 (record NOT kept: keep the unit here)</source>
        <translation>%1（记录未能保存：请将本机留在此处）</translation>
    </message>
    <message>
        <source>The unit was not judged: the test was stopped before its end.</source>
        <translation>本机未被判定：测试在结束前被停止。</translation>
    </message>
    <message>
        <source>Test the unit again.</source>
        <translation>请重新测试本机。</translation>
    </message>
    <message>
        <source>The unit was not judged: a question on the screen was not answered in time.</source>
        <translation>本机未被判定：屏幕上的问题未在规定时间内回答。</translation>
    </message>
    <message>
        <source>Test it again and answer the questions as they come.</source>
        <translation>请重新测试，并在问题出现时及时回答。</translation>
    </message>
    <message>
        <source>The unit was not judged: the co-processor stopped answering.</source>
        <translation>本机未被判定：协处理器停止了应答。</translation>
    </message>
    <message>
        <source>Check the fixture and its cable, then test the unit again.</source>
        <translation>请检查测试夹具及其电缆，然后重新测试本机。</translation>
    </message>
    <message>
        <source>Not measured: %1</source>
        <translation>未测量：%1</translation>
    </message>
    <message>
        <source>This unit was tested as %1. Test it as %2?</source>
        <translation>本机已按 %1 测试过。要按 %2 测试吗？</translation>
    </message>
    <message>
        <source>co-processor not answering (%1 s)</source>
        <translation>协处理器无应答（%1 秒）</translation>
    </message>
    <message>
        <source>%1: again after a stall</source>
        <translation>%1：停顿后重新测量</translation>
    </message>
    <message>
        <source>record of %1 (run %2) now stored in %3</source>
        <translation>%1 的记录（测试 %2）现已存入 %3</translation>
    </message>
    <message>
        <source>co-processor answers again (silent for %1 s)</source>
        <translation>协处理器恢复应答（无应答 %1 秒）</translation>
    </message>
    <message>
        <source>input line refused: it holds a NUL byte</source>
        <translation>输入行被拒绝：其中含有 NUL 字节</translation>
    </message>
    <message>
        <source>[Enter to confirm]</source>
        <translation>[按回车确认]</translation>
    </message>
    <message>
        <source>[y/n]</source>
        <translation>[y/n，是/否]</translation>
    </message>
    <message>
        <source>? press Enter to confirm, or answer n</source>
        <translation>? 按回车确认，或回答 n</translation>
    </message>
    <message>
        <source>? answer y or n</source>
        <translation>? 请回答 y 或 n</translation>
    </message>
    <message>
        <source>scan the next unit&apos;s serial number (end of input or Ctrl-C ends the session):</source>
        <translation>请扫描下一台设备的序列号（输入结束或按 Ctrl-C 结束本次工作）：</translation>
    </message>
    <message>
        <source>%1; scan it again</source>
        <translation>%1；请重新扫描</translation>
    </message>
    <message>
        <source>not tested; scan the serial number again</source>
        <translation>未测试；请重新扫描序列号</translation>
    </message>
    <message>
        <source>kovra-factory station %1: plan &quot;%2&quot; (%3 steps), records to %4</source>
        <translation>kovra-factory 工位 %1：测试计划“%2”（共 %3 步），记录存入 %4</translation>
    </message>
    <message>
        <source>records of this session are still only in the spool %1: `kovra-factory sync` sends them</source>
        <translation>本次工作的记录仍只在缓存 %1 中：`kovra-factory sync` 会发送它们</translation>
    </message>
    <message>
        <source>%1 presence</source>
        <comment>step: a board</comment>
        <translation>%1 在位检测</translation>
    </message>
    <message>
        <source>%1 self-check</source>
        <comment>step: a group</comment>
        <translation>%1 自检</translation>
    </message>
    <message>
        <source>memory check</source>
        <comment>step</comment>
        <translation>数据记录存储器检查</translation>
    </message>
    <message>
        <source>%1 loopback</source>
        <comment>step: a serial port</comment>
        <translation>%1 回环测试</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <comment>step: two CAN channels</comment>
        <translation>%1 至 %2 收发</translation>
    </message>
    <message>
        <source>DO8/DI8</source>
        <comment>step: the wired pairs</comment>
        <translation>DO8/DI8 数字量回读</translation>
    </message>
    <message>
        <source>%1</source>
        <comment>step: an analog output board</comment>
        <translation>%1 电流输出</translation>
    </message>
    <message>
        <source>%1</source>
        <comment>step: an analog input</comment>
        <translation>%1 采集</translation>
    </message>
    <message>
        <source>%1: %2 not tested</source>
        <translation>%1：%2 未测试</translation>
    </message>
    <message>
        <source>%1:</source>
        <translation>%1：</translation>
    </message>
    <message>
        <source>Fixture alarm: golden unit %1 failed on fixture %2; no unit is tested here until a golden unit passes</source>
        <translation>夹具报警：标准样机 %1 在夹具 %2 上未通过；在标准样机通过之前，本工位不测试任何产品</translation>
    </message>
    <message>
        <source>Scan this fixture&apos;s id</source>
        <translation>请扫描本夹具的编号</translation>
    </message>
    <message>
        <source>Test a golden unit on this fixture first</source>
        <translation>请先在本夹具上测试一台标准样机</translation>
    </message>
    <message>
        <source>%1. %2</source>
        <comment>a fixture alarm, what to do</comment>
        <translation>%1。%2</translation>
    </message>
    <message>
        <source>[%1/%2] %3 ... %4</source>
        <translation>[%1/%2] %3 …… %4</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>a progress line, its values</comment>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1 in %2 s</source>
        <translation>%1，用时 %2 秒</translation>
    </message>
    <message>
        <source>not run: no answer from the co-processor in %1</source>
        <translation>未运行：%1 中协处理器无应答</translation>
    </message>
    <message>
        <source>kovra-factory: interrupted after %1 of %2 steps; leaving the unit as found (outputs 0, acquisition stopped)</source>
        <translation>kovra-factory：在第 %1 步（共 %2 步）后中断；正在恢复设备原状（输出置 0，停止采集）</translation>
    </message>
    <message>
        <source>%1: %2 of %3 steps passed</source>
        <translation>%1：%3 步中 %2 步通过</translation>
    </message>
    <message>
        <source>%1 (not passed: %2)</source>
        <translation>%1（未通过：%2）</translation>
    </message>
    <message>
        <source>%1, %2 skipped</source>
        <translation>%1，跳过 %2 步</translation>
    </message>
    <message>
        <source>%1; %2 s, CPU %3 s (%4 %)</source>
        <translation>%1；用时 %2 秒，CPU %3 秒（%4 %）</translation>
    </message>
    <message>
        <source>%1: no samples within %2 s of the start</source>
        <translation>%1：启动后 %2 秒内没有采样数据</translation>
    </message>
    <message>
        <source>waiting for the first samples</source>
        <translation>等待首批采样数据</translation>
    </message>
    <message>
        <source>acquiring</source>
        <translation>采集</translation>
    </message>
    <message>
        <source>mean</source>
        <translation>平均值</translation>
    </message>
    <message>
        <source>peak-to-peak noise</source>
        <translation>峰峰值噪声</translation>
    </message>
    <message>
        <source>RMS noise</source>
        <translation>均方根噪声</translation>
    </message>
    <message>
        <source>samples received</source>
        <translation>收到的采样数</translation>
    </message>
    <message>
        <source>mean %1, %2 pp, %3 rms, %4 samples</source>
        <translation>平均值 %1，峰峰值 %2，均方根 %3，%4 个采样</translation>
    </message>
    <message>
        <source>%1: the acquisition did not stop (samples still coming %2 s after the stop)</source>
        <translation>%1：采集未停止（停止 %2 秒后仍有采样数据）</translation>
    </message>
    <message>
        <source>stopping the acquisition</source>
        <translation>停止采集</translation>
    </message>
    <message>
        <source>reading the open-circuit status</source>
        <translation>读取开路状态</translation>
    </message>
    <message>
        <source>%1 output %2: open circuit at %3 mA, the plan expects a load</source>
        <translation>%1 第 %2 路输出：%3 mA 时开路，测试计划要求接有负载</translation>
    </message>
    <message>
        <source>%1 output %2: a load, the plan expects an open circuit</source>
        <translation>%1 第 %2 路输出：接有负载，测试计划要求开路</translation>
    </message>
    <message>
        <source>%1 outputs at %2 mA, %3 open</source>
        <translation>%1 路输出 %2 mA，%3 路开路</translation>
    </message>
    <message>
        <source>sending frame %1 of %2</source>
        <translation>发送第 %1 帧（共 %2 帧）</translation>
    </message>
    <message>
        <source>%1 of %2 frames missing on CAN%3</source>
        <translation>CAN%3 上 %2 帧中丢失 %1 帧</translation>
    </message>
    <message>
        <source>%1 (first: frame %2, %3)</source>
        <translation>%1（首个：第 %2 帧，%3）</translation>
    </message>
    <message>
        <source>%1, %2 changed</source>
        <translation>%1，%2 个被改变</translation>
    </message>
    <message>
        <source>%1 (first: frame %2, %3, got %4 dlc %5 data %6)</source>
        <translation>%1（首个：第 %2 帧，%3，收到 %4 dlc %5 数据 %6）</translation>
    </message>
    <message>
        <source>%1, %2 never sent (first: %3)</source>
        <translation>%1，%2 帧并未发送过（首个：%3）</translation>
    </message>
    <message>
        <source>%1 frames</source>
        <translation>%1 帧</translation>
    </message>
    <message>
        <source>%1 frames sent, %2 back intact</source>
        <translation>发送 %1 帧，完好收回 %2 帧</translation>
    </message>
    <message>
        <source>%1: received CAN%2&apos;s frames</source>
        <translation>%1：收到的是 CAN%2 的帧</translation>
    </message>
    <message>
        <source>waiting for the frames on CAN%1 (%2 of %3 so far)</source>
        <translation>等待 CAN%1 上的帧（已收到 %2 帧，共 %3 帧）</translation>
    </message>
    <message>
        <source>DI%1: received DO%2&apos;s levels</source>
        <translation>DI%1：读到的是 DO%2 的电平</translation>
    </message>
    <message>
        <source>DI%1 stuck at %2 (DO%1 driven 0 and 1)</source>
        <translation>DI%1 固定为 %2（DO%1 已分别输出 0 和 1）</translation>
    </message>
    <message>
        <source>DI%1 reads %2 with DO%1 at %3 (%4 of %5 patterns wrong)</source>
        <translation>DO%1 为 %3 时 DI%1 读到 %2（%5 个图案中 %4 个错误）</translation>
    </message>
    <message>
        <source>walking the outputs (pattern %1 of %2)</source>
        <translation>逐一设置输出（第 %1 个图案，共 %2 个）</translation>
    </message>
    <message>
        <source>%1 pairs, %2 patterns</source>
        <translation>%1 对，%2 个图案</translation>
    </message>
    <message>
        <source>%1, %2 inputs wrong</source>
        <translation>%1，%2 路输入错误</translation>
    </message>
    <message>
        <source>sending byte %1 of %2</source>
        <translation>发送第 %1 字节（共 %2 字节）</translation>
    </message>
    <message>
        <source>%1 of %2 B missing</source>
        <translation>%2 B 中丢失 %1 B</translation>
    </message>
    <message>
        <source>%1 (first at %2)</source>
        <translation>%1（首个在第 %2 字节）</translation>
    </message>
    <message>
        <source>%1 (first at %2: sent %3, got %4)</source>
        <translation>%1（首个在第 %2 字节：发送 %3，收到 %4）</translation>
    </message>
    <message>
        <source>%1, %2 B never sent came back (first at %3 of what came back)</source>
        <translation>%1，收回了 %2 B 未发送过的数据（首个在收回数据的第 %3 字节）</translation>
    </message>
    <message>
        <source>waiting for the bytes to come back (%1 of %2 B so far)</source>
        <translation>等待数据返回（已收回 %1 B，共 %2 B）</translation>
    </message>
    <message>
        <source>%1 B</source>
        <translation>%1 B</translation>
    </message>
    <message>
        <source>%1 B sent, %2 B back</source>
        <translation>发送 %1 B，收回 %2 B</translation>
    </message>
    <message>
        <source>passed, code %1</source>
        <translation>通过，代码 %1</translation>
    </message>
    <message>
        <source>failed, code %1</source>
        <translation>未通过，代码 %1</translation>
    </message>
    <message>
        <source>data recorder memory check failed, error code %1</source>
        <translation>数据记录存储器检查未通过，错误代码 %1</translation>
    </message>
    <message>
        <source>connected, status %1</source>
        <translation>已连接，状态 %1</translation>
    </message>
    <message>
        <source>not connected, status %1</source>
        <translation>未连接，状态 %1</translation>
    </message>
    <message>
        <source>%1: not connected (status word %2)</source>
        <translation>%1：未连接（状态字 %2）</translation>
    </message>
    <message>
        <source>%1: status word %2, the plan expects %3</source>
        <translation>%1：状态字 %2，测试计划要求 %3</translation>
    </message>
    <message>
        <source>%1: no answer from the operator within %2 s</source>
        <translation>%1：操作员 %2 秒内未回答</translation>
    </message>
    <message>
        <source>%1: no one to answer (end of input)</source>
        <translation>%1：无人回答（输入已结束）</translation>
    </message>
    <message>
        <source>%1: no one to answer the prompt here</source>
        <translation>%1：此处无人回答提问</translation>
    </message>
    <message>
        <source>confirmed</source>
        <translation>已确认</translation>
    </message>
    <message>
        <source>not confirmed</source>
        <translation>未确认</translation>
    </message>
    <message>
        <source>%1: not confirmed by the operator</source>
        <translation>%1：操作员未确认</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>no</source>
        <translation>否</translation>
    </message>
    <message>
        <source>%1: the operator answered %2, the plan expects %3</source>
        <translation>%1：操作员回答“%2”，测试计划要求“%3”</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>fault code %1</source>
        <translation>故障代码 %1</translation>
    </message>
    <message>
        <source>code %1</source>
        <translation>代码 %1</translation>
    </message>
    <message>
        <source>%1 passed</source>
        <translation>%1 通过</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>%1 未通过</translation>
    </message>
    <message>
        <source>%1: self-check failed (%2)</source>
        <translation>%1：自检未通过（%2）</translation>
    </message>
    <message>
        <source>%1 %2 below the low limit %3</source>
        <translation>%1 %2 低于下限 %3</translation>
    </message>
    <message>
        <source>%1 %2 above the high limit %3</source>
        <translation>%1 %2 高于上限 %3</translation>
    </message>
    <message>
        <source>reading the %1 board words</source>
        <translation>读取 %1 板的状态字</translation>
    </message>
    <message>
        <source>%1: %2 board not connected (status word %3)</source>
        <translation>%1：%2 板未连接（状态字 %3）</translation>
    </message>
    <message>
        <source>sending the self-check request</source>
        <translation>发送自检请求</translation>
    </message>
    <message>
        <source>waiting for the co-processor&apos;s self-check results</source>
        <translation>等待协处理器的自检结果</translation>
    </message>
    <message>
        <source>reading the self-check results</source>
        <translation>读取自检结果</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>%1, the co-processor&apos;s link: %2 %3 outside %4 .. %5</source>
        <translation>%1，协处理器链路：%2 %3 超出 %4 .. %5</translation>
    </message>
    <message>
        <source>retest of run %1</source>
        <translation>复测，上次运行 %1</translation>
    </message>
    <message>
        <source>engine started on %1</source>
        <translation>交换引擎已在 %1 上启动</translation>
    </message>
    <message>
        <source>the driver gave no reason</source>
        <translation>驱动未给出原因</translation>
    </message>
    <message>
        <source>kovra-factory: the exchange engine did not start on %1: %2; nothing was tested</source>
        <translation>kovra-factory：交换引擎未能在 %1 上启动：%2；未进行任何测试</translation>
    </message>
    <message>
        <source>kovra-factory: the record database did not say in time whether a golden unit passed on fixture %1; the spool&apos;s runs alone tell</source>
        <translation>kovra-factory：记录数据库未及时答复夹具 %1 上的标准样机是否通过；仅按缓存中的运行判断</translation>
    </message>
    <message>
        <source>no earlier run</source>
        <translation>无以前的运行</translation>
    </message>
    <message>
        <source>only the unit&apos;s run still in its spool</source>
        <translation>仅本机缓存中尚存的运行</translation>
    </message>
    <message>
        <source>kovra-factory: the record database did not say (%1) whether this unit was tested before; the record names %2</source>
        <translation>kovra-factory：记录数据库未答复本机以前是否测试过（%1）；记录中注明：%2</translation>
    </message>
    <message>
        <source>kovra-factory: the record database did not say in time whether this unit was tested before; the record names %1</source>
        <translation>kovra-factory：记录数据库未及时答复本机以前是否测试过；记录中注明：%1</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>why the unit was not judged, what to do</comment>
        <translation>%1%2</translation>
    </message>
    <message>
        <source>the co-processor stalled in every attempt (longest %1 s): nothing it measured can be trusted</source>
        <translation>每次测量时协处理器都出现停顿（最长 %1 秒）：测得的数据均不可信</translation>
    </message>
    <message>
        <source>the co-processor left exchanges unanswered in every attempt (%1 of %2 in the last): nothing it measured can be trusted</source>
        <translation>每次测量时协处理器都有未应答的数据交换（最后一次 %2 次中 %1 次）：测得的数据均不可信</translation>
    </message>
    <message>
        <source>the console fell behind its exchanges in every attempt (%1 cycles missed in the last): nothing it measured can be trusted</source>
        <translation>每次测量时控制台都未能按时进行数据交换（最后一次错过 %1 个周期）：测得的数据均不可信</translation>
    </message>
    <message>
        <source>kovra-factory %1: unit %2, station %3, operator %4, plan &quot;%5&quot; (%6, %7 steps, sha256 %8)</source>
        <translation>kovra-factory %1：设备 %2，工位 %3，操作员 %4，测试计划“%5”（%6，共 %7 步，sha256 %8）</translation>
    </message>
    <message>
        <source>stalls</source>
        <comment>the link: how many</comment>
        <translation>停顿次数</translation>
    </message>
    <message>
        <source>longest_stall</source>
        <comment>the link: the longest stall</comment>
        <translation>最长停顿</translation>
    </message>
    <message>
        <source>kovra-factory: the unit is left as found (outputs 0, acquisition stopped), as the co-processor answered</source>
        <translation>kovra-factory：协处理器已应答，设备已恢复原状（输出置 0，停止采集）</translation>
    </message>
    <message>
        <source>kovra-factory: leaving the unit as found was not confirmed: the co-processor did not answer the commands that set the outputs to 0 and stop the acquisition (no answer for %1 s); check the unit&apos;s outputs</source>
        <translation>kovra-factory：未能确认设备已恢复原状：协处理器未应答输出置 0 和停止采集的命令（%1 秒无应答）；请检查设备的输出</translation>
    </message>
    <message>
        <source>kovra-factory: no output was changed</source>
        <translation>kovra-factory：没有输出被改变</translation>
    </message>
    <message>
        <source>kovra-factory: the record files could not be written: %1</source>
        <translation>kovra-factory：记录文件未能写入：%1</translation>
    </message>
    <message>
        <source>record files: %1</source>
        <translation>记录文件：%1</translation>
    </message>
    <message>
        <source>received %1&apos;s bytes</source>
        <translation>收到的是 %1 的数据</translation>
    </message>
    <message>
        <source>interrupted</source>
        <comment>a step</comment>
        <translation>已中断</translation>
    </message>
    <message>
        <source>no answer from the co-processor for %1 s while %2</source>
        <translation>%2时协处理器 %1 秒无应答</translation>
    </message>
    <message>
        <source>time-out after %1 s while %2</source>
        <translation>%2时 %1 秒后超时</translation>
    </message>
    <message>
        <source>%1 could not be measured</source>
        <translation>无法测量 %1</translation>
    </message>
    <message>
        <source>; %1 earlier record(s) wait in %2: `kovra-factory sync` sends them</source>
        <translation>；之前的 %1 条记录仍在 %2 中等待：`kovra-factory sync` 会发送它们</translation>
    </message>
    <message>
        <source>record not stored in the database (interrupted while it waited for %1); spooled to %2: `kovra-factory sync` sends it later</source>
        <translation>记录未存入数据库（等待 %1 时被中断）；已放入缓存 %2：`kovra-factory sync` 稍后会发送它</translation>
    </message>
    <message>
        <source>record NOT stored: its run id &quot;%1&quot; is not a UUID</source>
        <translation>记录未能保存：运行编号“%1”不是 UUID</translation>
    </message>
    <message>
        <source>record stored in %1</source>
        <translation>记录已存入 %1</translation>
    </message>
    <message>
        <source>record already stored in %1</source>
        <translation>记录此前已存入 %1</translation>
    </message>
    <message>
        <source>record not stored in the database (%1); spooled to %2: `kovra-factory sync` sends it to %3 later</source>
        <translation>记录未存入数据库（%1）；已放入缓存 %2：`kovra-factory sync` 稍后会把它发送到 %3</translation>
    </message>
    <message>
        <source>record NOT stored: not in the database (%1) and spool not writable (%2)</source>
        <translation>记录未能保存：未存入数据库（%1），缓存也无法写入（%2）</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>无应答</translation>
    </message>
    <message>
        <source>cannot create the folder of %1</source>
        <translation>无法创建 %1 所在的文件夹</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
</context>
<context>
    <name>factory</name>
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
</context>
</TS>
